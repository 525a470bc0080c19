// shell_quote.hpp
//
// Test helper: a text as one word of a POSIX shell command, whatever it holds (spaces, quotes):
// the paths the tests put into commands lie under the checkout, which may be anywhere.
#pragma once

#include <string>
#include <string_view>

namespace sdk_test {

inline std::string shell_quote(std::string_view text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

}  // namespace sdk_test
