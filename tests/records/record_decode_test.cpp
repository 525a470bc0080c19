// Runs the record-decode tool as a developer does: a JSON value on standard input.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "records/record_registry.hpp"
#include "support/shell_quote.hpp"

namespace sdk_core::records {
namespace {

struct ToolRun {
    int status;
    std::string output;
};

// Writes input to a unique temporary file and runs the tool with that file on standard input.
// Returns the exit code with everything the tool wrote to standard output. The code is -1 if the
// temporary file or the pipe cannot be made, or if the tool did not exit normally.
ToolRun run_tool(const std::string& arg, const std::string& input) {
    // One file per call: ctest runs the tests of this file in parallel processes.
    std::string input_path = ::testing::TempDir() + "record_decode_XXXXXX";
    int fd = mkstemp(input_path.data());
    if (fd < 0) return {-1, ""};
    close(fd);
    std::ofstream(input_path, std::ios::binary) << input;
    // Every part of the command is shell-quoted, so spaces or quotes in the build directory, the
    // argument or the temporary path stay one word.
    std::string command = sdk_test::shell_quote(std::string(SDK_BINARY_DIR) + "/record-decode") + " " +
                          sdk_test::shell_quote(arg) + " < " + sdk_test::shell_quote(input_path);
    // Only standard output is captured, so the error lines expected below show that the tool
    // prints its errors there too.
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return {-1, ""};
    std::string output;
    std::array<char, 4096> buf;
    while (auto n = fread(buf.data(), 1, buf.size(), pipe)) output.append(buf.data(), n);
    int status = pclose(pipe);
    std::remove(input_path.c_str());
    // WIFEXITED is false when a signal ended the tool, and that case is reported as -1.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

TEST(RecordDecode, PrintsTheMultiLineForm) {
    auto run = run_tool("TAStatus", R"({"date":"d","time":"t","code":0,"count":0})");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output,
              "TAStatus {\n    date: \"d\",\n    time: \"t\",\n    code: 0,\n    count: 0,\n    cause: None,\n"
              "    erro: None,\n}\n");
}

TEST(RecordDecode, PrintsTheDecodingError) {
    auto run = run_tool("TAStatus", "[1,2]");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "invalid type: integer `1`, expected a string\n");
}

TEST(RecordDecode, ListsAndUnknownNames) {
    auto listed = run_tool("--list", "");
    EXPECT_EQ(listed.status, 0);
    EXPECT_NE(listed.output.find("Calendar\nCalendarUnit\n"), std::string::npos);
    EXPECT_NE(listed.output.find("TAStatus\n"), std::string::npos);

    auto list = run_tool("list:CalendarUnit", R"([[1,2,3,"n","p","s","f"]])");
    EXPECT_EQ(list.status, 0);
    // The first 20 characters are the bracket, a newline, four spaces and "CalendarUnit {". The
    // input's only element is a unit in its seven-element array form.
    EXPECT_EQ(list.output.substr(0, 20), "[\n    CalendarUnit {");
    EXPECT_EQ(run_tool("list:CalendarUnit", "[]").output, "[]\n");

    auto unknown = run_tool("NoSuchRecord", "{}");
    EXPECT_EQ(unknown.status, 1);
    EXPECT_EQ(unknown.output, "unknown record NoSuchRecord\n");
    EXPECT_EQ(run_tool("TAStatus", "{not json").status, 1);
}

TEST(RecordRegistry, NamesAreSortedAndUnique) {
    auto records = registered_records();
    // Strictly increasing names prove both the order and that no name repeats.
    for (std::size_t i = 1; i < records.size(); ++i) EXPECT_LT(records[i - 1].name, records[i].name);
}

}  // namespace
}  // namespace sdk_core::records
