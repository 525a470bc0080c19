// transport_message.hpp
//
// What a connection's I/O thread tells the connector's message loop, over one unbounded
// channel: an incoming text, that pongs stopped coming, or that the connection is finished.
//
// Thread safety: values.
#pragma once

#include <string>

namespace sdk_core::transport {

struct TransportMessage {
    enum class Kind {
        Text,        // an incoming text message, or a binary one decoded as UTF-8 (U+FFFD for bad bytes)
        Shutdown,    // the connection is finished; the message loop ends
        PongMissed,  // no pong came within 3 seconds of a ping
    };

    Kind kind = Kind::Text;
    std::string text;  // the message of a Text; empty otherwise

    static TransportMessage make_text(std::string text) { return {Kind::Text, std::move(text)}; }
    static TransportMessage shutdown() { return {Kind::Shutdown, {}}; }
    static TransportMessage pong_missed() { return {Kind::PongMissed, {}}; }

    friend bool operator==(const TransportMessage&, const TransportMessage&) = default;
};

}  // namespace sdk_core::transport
