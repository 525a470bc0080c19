// simulator_python.hpp
//
// The interpreter that runs the gateway simulator (tests/gateway_sim) for the C++ tests and the
// benchmarks: the one the build directory is configured for, read when they run from the file
// <build>/simulator-python that CMake writes. Another interpreter then recompiles none of them.
#pragma once

#include <fstream>
#include <string>

namespace sdk_test {

// Its path, or "" when the build directory has no such file (it is not configured).
inline std::string simulator_python() {
    std::ifstream in(std::string(SDK_BINARY_DIR) + "/simulator-python");
    std::string path;
    std::getline(in, path);
    return path;
}

}  // namespace sdk_test
