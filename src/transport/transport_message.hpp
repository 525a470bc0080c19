// transport_message.hpp
//
// What a connection's I/O thread tells the connector's message loop: an incoming text, that
// pongs stopped coming, or that the connection is finished; and the sink it hands them to.
//
// Thread safety: messages are values. A sink's `deliver` is called by the connection's I/O
// thread only, one message at a time, in the order things happened on the connection.
#pragma once

#include <memory>
#include <string>

#include "core/channel.hpp"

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
};

// A sink that queues every message on an unbounded channel for a thread of its own.
class ChannelSink final : public TransportSink {
public:
    explicit ChannelSink(Sender<TransportMessage> sender) : sender_(std::move(sender)) {}
    bool deliver(TransportMessage message) override { return sender_.send(std::move(message)); }

private:
    Sender<TransportMessage> sender_;
};

}  // namespace sdk_core::transport
