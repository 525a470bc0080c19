// golden_file.hpp
//
// Reads a golden text of tests/records/golden/; one trailing line feed (left by editors) is
// dropped, since multi-line text forms end with "}".
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace sdk_core::records::testing {

inline std::string read_golden(std::string_view name) {
    std::ifstream in(std::string(SDK_SOURCE_DIR) + "/tests/records/golden/" + std::string(name));
    std::stringstream text;
    text << in.rdbuf();
    std::string s = text.str();
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

}  // namespace sdk_core::records::testing
