// error.hpp
//
// The generic error value of the SDK. It can hold an error of any kind (SDK errors, method-call
// errors, connect errors, JSON errors, plain messages), shows that error's display text and its
// debug text, and can be asked whether it holds a given kind and hand it back.
//
// A kind E joins by providing, findable by argument-dependent lookup,
//     std::string display_text(const E&);   // what the user reads
//     std::string debug_text(const E&);     // what a debug log line shows
//
// Thread safety: an Error is a value; distinct objects may be used from distinct threads.
#pragma once

#include <any>
#include <string>
#include <utility>

namespace sdk_core {

// A plain message error: its display text is the message itself.
struct MessageError {
    std::string text;
};
std::string display_text(const MessageError& e);
std::string debug_text(const MessageError& e);

class Error {
public:
    template <class E>
    static Error from(E e) {
        std::string display = display_text(e);
        std::string debug = debug_text(e);
        return Error(std::move(display), std::move(debug), std::any(std::move(e)));
    }
    static Error message(std::string text) { return from(MessageError{std::move(text)}); }

    const std::string& text() const noexcept { return display_; }
    const std::string& debug() const noexcept { return debug_; }

    template <class E>
    bool holds() const noexcept {
        return std::any_cast<E>(&payload_) != nullptr;
    }
    // The held error of kind E, or nullptr when the error is of another kind.
    template <class E>
    const E* get() const noexcept {
        return std::any_cast<E>(&payload_);
    }

private:
    Error(std::string display, std::string debug, std::any payload)
        : display_(std::move(display)), debug_(std::move(debug)), payload_(std::move(payload)) {}

    std::string display_;
    std::string debug_;
    std::any payload_;
};

}  // namespace sdk_core
