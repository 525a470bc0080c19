// golden_file.hpp
//
// Reads a stored input or expected text of tests/records/golden/, byte for byte except that one
// trailing line feed (left by editors) is dropped, since multi-line text forms end with "}".
// JSON inputs read the same either way.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace sdk_core::records::testing {

inline std::string read_golden(std::string_view name) {
    std::string path = std::string(SDK_SOURCE_DIR) + "/tests/records/golden/" + std::string(name);
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << "cannot open " << path;
    std::stringstream text;
    text << in.rdbuf();
    std::string s = text.str();
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

}  // namespace sdk_core::records::testing
