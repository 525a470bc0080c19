// golden_text.hpp
//
// Reads a stored input or expected text of tests/records/golden/. Expected texts are the text
// form exactly, without a final line feed.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace sdk_core::records {

inline std::string read_golden(std::string_view file_name) {
    std::string path = std::string(SDK_SOURCE_DIR) + "/tests/records/golden/" + std::string(file_name);
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << "cannot open " << path;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace sdk_core::records
