/*
 * Tests check_dma_setting_file on files written into a scoped working directory. A readable file
 * holding exactly one JSON value passes. Otherwise the result carries either a DmaError, for a
 * missing, unreadable or non-UTF-8 file, or the JSON reader's own syntax error. The tests match
 * either the error's display text or its type and fields.
 */
#include "sdk/dma_setting.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "core/json_syntax.hpp"
#include "records/errors.hpp"
#include "support/scoped_working_directory.hpp"

namespace sdk_core {
namespace {

using records::DmaError;

void write_file(const std::string& path, std::string_view content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

TEST(DmaSettingFile, ChecksTheFileInTheWorkingDirectory) {
    struct Case {
        std::string_view name;
        std::optional<std::string_view> content;  // absent: no file
        std::string_view expected;                 // "ok" or the error's display text
    };
    const Case cases[] = {
        {"missing", std::nullopt,
         "The DMA settint file location my be wrong ./dma_setting.json"},
        {"empty object", "{}", "ok"},
        {"a number", "0", "ok"},
        {"nested document with blanks", " {\"a\": [1, \"\xE5\x90\x8D\"]}\n", "ok"},
        {"empty", "", "EOF while parsing a value at line 1 column 0"},
        {"two documents", "{}\n{}", "trailing characters at line 2 column 1"},
        {"cut object", "{\"a\": 1", "EOF while parsing an object at line 1 column 7"},
        {"not UTF-8", "\"\xFF\"", "Cert file read error"},
        {"broken UTF-8 in a string", "{\"a\": \"\xC3\x28\"}", "Cert file read error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set up inside the loop, so each case runs in its own scope; the missing case writes
        // nothing.
        test_support::ScopedWorkingDirectory cwd("sdk-dma-setting");
        if (c.content) write_file("dma_setting.json", *c.content);
        auto checked = check_dma_setting_file(std::string(kDmaSettingPath));
        // Success is compared as the text "ok" so one table holds both outcomes.
        EXPECT_EQ(checked ? "ok" : checked.error().text(), c.expected);
    }
}

TEST(DmaSettingFile, ErrorsAreTheDmaErrorOrTheReadersOwnNotWrapped) {
    test_support::ScopedWorkingDirectory cwd("sdk-dma-setting");
    auto missing = check_dma_setting_file("./nowhere/dma_setting.json");
    ASSERT_FALSE(missing);
    ASSERT_NE(missing.error().get<DmaError>(), nullptr);
    EXPECT_EQ(*missing.error().get<DmaError>(), DmaError::file_open_fail("./nowhere/dma_setting.json"));

    // A directory with the file's name opens but fails to read, which gives DmaFileReadError, not
    // a missing-file error.
    std::filesystem::create_directory("dma_setting.json");  // opens, but cannot be read
    auto directory = check_dma_setting_file(std::string(kDmaSettingPath));
    ASSERT_FALSE(directory);
    ASSERT_NE(directory.error().get<DmaError>(), nullptr);
    EXPECT_EQ(directory.error().get<DmaError>()->kind(), DmaError::Kind::DmaFileReadError);

    write_file("other.json", "[1,]");
    auto syntax = check_dma_setting_file("other.json");
    ASSERT_FALSE(syntax);
    ASSERT_NE(syntax.error().get<JsonSyntaxError>(), nullptr);
    EXPECT_EQ(*syntax.error().get<JsonSyntaxError>(),
              (JsonSyntaxError{JsonSyntaxError::Kind::TrailingComma, 1, 4}));
}

}  // namespace
}  // namespace sdk_core
