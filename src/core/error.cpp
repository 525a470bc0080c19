/*
 * Lets MessageError join Error: shown as its text, debugged quoted.
 */
#include "core/error.hpp"

#include "core/text_escape.hpp"

namespace sdk_core {

std::string display_text(const MessageError& e) { return e.text; }
std::string debug_text(const MessageError& e) { return quoted_debug(e.text); }

}  // namespace sdk_core
