// transport_message.hpp
//
// What a connection's I/O thread tells the connector's message loop: an incoming text, that
// pongs stopped coming, or that the connection is finished; and the sink it hands them to.
//
// Thread safety: messages are values. A sink's `deliver` and `wake` are called by the
// connection's I/O thread only, one call at a time, messages in the order things happened on
// the connection.
#pragma once

#include <chrono>
#include <optional>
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

// Where a connection's I/O thread puts what it receives. The connection holds two references,
// one for its reader and one for its heartbeat, and lets each go when that part is finished;
// once both are gone the sink has no sender left.
class TransportSink {
public:
    virtual ~TransportSink() = default;
    // Takes one message; false when nobody takes messages any more (the connection then acts
    // as on a send into a channel without receiver).
    virtual bool deliver(TransportMessage message) = 0;
    // Lets the sink act on time passing without a thread of its own: the connection calls it
    // once when its I/O thread starts, then again at each instant it returned (on a timer of
    // the I/O thread, never early), until it returns std::nullopt or refuses a message.
    virtual std::optional<std::chrono::steady_clock::time_point> wake() { return std::nullopt; }
};

}  // namespace sdk_core::transport
