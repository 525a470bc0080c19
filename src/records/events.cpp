/*
 * Turns an Event's kind into the two texts the user's callback receives, a fixed three-digit code
 * and a message, and gives its log form. message_text returns a fixed word for most kinds. Message
 * passes its text through, and UserDefTooLong puts it inside a fixed sentence. display_text is
 * exactly message_text.
 */
#include "records/events.hpp"

#include "core/text_escape.hpp"

namespace sdk_core::records {

// The codes are literals, so the view stays valid; a Kind outside the listed values gets an empty
// view.
std::string_view Event::code() const noexcept {
    switch (kind_) {
    case Kind::LoggedIn: return "200";
    case Kind::Connected: return "100";
    case Kind::Disconnect: return "300";
    case Kind::ManualDisconnect: return "302";
    case Kind::PongMissed: return "301";
    case Kind::Error: return "500";
    case Kind::Message: return "201";
    case Kind::UserDefTooLong: return "400";
    }
    return {};
}

std::string Event::message_text() const {
    switch (kind_) {
    case Kind::LoggedIn: return "logged in";
    case Kind::Connected: return "connected";
    case Kind::Disconnect: return "disconnect";
    case Kind::ManualDisconnect: return "manual disconnect";
    case Kind::PongMissed: return "pong missed";
    case Kind::Error: return "error";
    case Kind::Message: return text_;
    case Kind::UserDefTooLong:
        return "[委託單資訊] 自訂欄位長度超過10位元，您的文字[" + text_ + "]，系統將進行自動截取；請檢視自訂欄位的長度。";
    }
    return {};
}

std::string_view variant_name(Event::Kind kind) noexcept {
    switch (kind) {
    case Event::Kind::LoggedIn: return "LoggedIn";
    case Event::Kind::Connected: return "Connected";
    case Event::Kind::Disconnect: return "Disconnect";
    case Event::Kind::ManualDisconnect: return "ManualDisconnect";
    case Event::Kind::PongMissed: return "PongMissed";
    case Event::Kind::Error: return "Error";
    case Event::Kind::Message: return "Message";
    case Event::Kind::UserDefTooLong: return "UserDefTooLong";
    }
    return {};
}

std::string display_text(const Event& e) { return e.message_text(); }

std::string debug_text(const Event& e) {
    std::string text(variant_name(e.kind()));
    // Only the two kinds that carry text get a parenthesised payload, e.g. Message with text hi
    // becomes Message( plus quoted_debug's form of hi plus ).
    if (e.kind() == Event::Kind::Message || e.kind() == Event::Kind::UserDefTooLong) {
        text += "(" + quoted_debug(e.text()) + ")";
    }
    return text;
}

}  // namespace sdk_core::records
