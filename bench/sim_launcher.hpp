// sim_launcher.hpp
//
// Benchmark helper: runs the gateway simulator (tests/gateway_sim) as a child process on
// 127.0.0.1, plain ws, with the test PKI in <build>/gateway_sim_pki, and stops it (SIGTERM, then
// waitpid) when the launcher goes.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "../tests/support/simulator_python.hpp"

namespace sdk_bench {

// Owns a simulator child process and a scratch directory, and ends both when destroyed.
class SimLauncher {
public:
    SimLauncher() {
        namespace fs = std::filesystem;
        pki_dir_ = fs::path(SDK_BINARY_DIR) / "gateway_sim_pki";
        // The directory is named after this process's id, so concurrent benchmark runs do not
        // share a URL file.
        dir_ = fs::temp_directory_path() / ("sdk-bench-sim-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        const std::string url_file = (dir_ / "url").string();
        const std::string python_path = std::string(SDK_SOURCE_DIR) + "/tests";
        const std::string python = sdk_test::simulator_python();
        if (python.empty()) {
            throw std::runtime_error("no interpreter for the gateway simulator in " SDK_BINARY_DIR "/simulator-python");
        }
        // In the child, PYTHONPATH points at the tests directory, stdout goes to /dev/null, and
        // the simulator is exec'd. If exec fails, _exit(127) keeps the child from running on as a
        // copy of the parent.
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setenv("PYTHONPATH", python_path.c_str(), 1);
            if (int null = ::open("/dev/null", O_WRONLY); null >= 0) ::dup2(null, STDOUT_FILENO);  // its URL line
            ::execl(python.c_str(), python.c_str(), "-m", "gateway_sim", "--pki-dir", pki_dir_.c_str(), "--url-file",
                    url_file.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // The simulator writes the URL file when it is ready. The launcher polls for it every 20
        // ms for up to 60 seconds.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!fs::exists(url_file)) {
            if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("gateway simulator did not start");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Only the first whitespace-separated token is read as the URL.
        std::ifstream(url_file) >> url_;
    }
    ~SimLauncher() {
        // pid_ stays -1 unless fork returned a child. waitpid reaps the child after SIGTERM so it
        // does not linger as a zombie.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    // A copy would signal and reap the same pid twice and remove the same directory twice.
    SimLauncher(const SimLauncher&) = delete;
    SimLauncher& operator=(const SimLauncher&) = delete;

    // "ws://127.0.0.1:PORT/TASP/XCPXWS"
    const std::string& url() const { return url_; }
    const std::filesystem::path& pki_dir() const { return pki_dir_; }

private:
    std::filesystem::path dir_;
    std::filesystem::path pki_dir_;
    pid_t pid_ = -1;
    std::string url_;
};

}  // namespace sdk_bench
