// log_exit_child: a process that installs the logger in the working directory, writes records
// and ends without flushing, so that its parent can check what reached the files.
//   log_exit_child COUNT          COUNT client records "record <i>", then return from main
//   log_exit_child COUNT fork     the same, then a fork(); the child and the parent each write
//                                 COUNT more ("child <i>", "parent <i>") and exit
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "sdk/logging.hpp"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const int count = std::atoi(argv[1]);
    if (!sdk_core::setup_logging(2)) return 3;
    for (int i = 0; i < count; ++i) SDK_INFO(sdk_core::kClientTarget, "record {}", i);
    if (argc < 3 || std::string_view(argv[2]) != "fork") return 0;

    const pid_t child = ::fork();
    if (child < 0) return 4;
    const char* who = child == 0 ? "child" : "parent";
    for (int i = 0; i < count; ++i) SDK_INFO(sdk_core::kClientTarget, "{} {}", who, i);
    if (child == 0) std::exit(0);
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return 5;
    return 0;
}
