// events.hpp
//
// SDK events: notices about the SDK's state that reach the user's event callback as two texts,
// the event's code and its message. The codes are fixed per kind and are not in kind order
// (ManualDisconnect is "302", PongMissed "301"). Error is defined but never sent: the
// forwarding thread drops it.
//
// Thread safety: values; distinct objects may be used from distinct threads.
#pragma once

#include <string>
#include <string_view>

namespace sdk_core::records {

class Event {
public:
    enum class Kind { LoggedIn, Connected, Disconnect, ManualDisconnect, PongMissed, Error, Message, UserDefTooLong };

    static Event logged_in() { return Event(Kind::LoggedIn, {}); }
    static Event connected() { return Event(Kind::Connected, {}); }
    static Event disconnect() { return Event(Kind::Disconnect, {}); }
    static Event manual_disconnect() { return Event(Kind::ManualDisconnect, {}); }
    static Event pong_missed() { return Event(Kind::PongMissed, {}); }
    static Event error() { return Event(Kind::Error, {}); }
    // The gateway's notice at login; its message is the text itself.
    static Event message(std::string text) { return Event(Kind::Message, std::move(text)); }
    // The user's whole user-defined text, before it is cut to 10 bytes.
    static Event user_def_too_long(std::string text) { return Event(Kind::UserDefTooLong, std::move(text)); }

    Kind kind() const noexcept { return kind_; }
    // The payload of Message and UserDefTooLong; empty for the other kinds.
    const std::string& text() const noexcept { return text_; }

    // Three decimal digits: "200", "100", "300", "302", "301", "500", "201", "400".
    std::string_view code() const noexcept;
    // What the user's callback receives as the message.
    std::string message_text() const;

    bool operator==(const Event&) const = default;

private:
    Event(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
    Kind kind_;
    std::string text_;
};

std::string_view variant_name(Event::Kind kind) noexcept;
// The message text.
std::string display_text(const Event& e);
// "LoggedIn", "Message(\"...\")": the log form.
std::string debug_text(const Event& e);

}  // namespace sdk_core::records
