// sim_process.hpp
//
// Test helper: runs the gateway simulator (tests/gateway_sim) as a child process serving wss on
// 127.0.0.1 with the test PKI, trusts its CA through SSL_CERT_FILE, and speaks its line-based
// JSON control protocol. The child is stopped (SIGTERM, then waited for) when the helper goes.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/json.hpp"

namespace sdk_core::test_support {

class SimProcess {
public:
    SimProcess() {
        namespace fs = std::filesystem;
        const fs::path pki = fs::path(SDK_BINARY_DIR) / "gateway_sim_pki";
        dir_ = fs::temp_directory_path() / ("connector-sim-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
        fs::create_directories(dir_);
        const std::string url_file = (dir_ / "url").string();
        const std::string python_path = std::string(SDK_SOURCE_DIR) + "/tests";
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setenv("PYTHONPATH", python_path.c_str(), 1);
            if (const int devnull = ::open("/dev/null", O_WRONLY); devnull >= 0) ::dup2(devnull, STDOUT_FILENO);  // the URL line
            ::execl(SDK_PYTHON, SDK_PYTHON, "-m", "gateway_sim", "--tls", "--pki-dir", pki.c_str(), "--url-file",
                    url_file.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!fs::exists(url_file)) {
            if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("gateway simulator did not start");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::ifstream(url_file) >> url_;
        json control;
        std::ifstream(url_file + ".control") >> control;
        token_ = control.at("token").get<std::string>();
        ::setenv("SSL_CERT_FILE", (pki / "ca.pem").c_str(), 1);

        socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(control.at("port").get<std::uint16_t>());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            throw std::runtime_error("cannot reach the simulator's control port");
        }
    }
    ~SimProcess() {
        if (socket_ >= 0) ::close(socket_);
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    const std::string& url() const { return url_; }

    // Runs one control command ({"cmd": ..., arguments}) and returns its result.
    json command(json request) { return commands({std::move(request)}).at(0); }

    // Runs several commands in one write (pipelined) and returns their results in order.
    std::vector<json> commands(std::vector<json> requests) {
        std::string lines;
        for (auto& r : requests) {
            r["token"] = token_;
            lines += r.dump() + "\n";
        }
        write_all(lines);
        std::vector<json> results;
        for (std::size_t i = 0; i < requests.size(); ++i) {
            json reply = json::parse(read_line());
            if (!reply.at("ok").get<bool>()) throw std::runtime_error("simulator: " + reply.at("error").get<std::string>());
            results.push_back(std::move(reply["result"]));
        }
        return results;
    }

private:
    static int& counter() {
        static int n = 0;
        return n;
    }
    void write_all(std::string_view data) {
        while (!data.empty()) {
            const ssize_t n = ::send(socket_, data.data(), data.size(), MSG_NOSIGNAL);
            if (n <= 0) throw std::runtime_error("control write failed");
            data.remove_prefix(static_cast<std::size_t>(n));
        }
    }
    std::string read_line() {
        for (;;) {
            if (auto end = buffer_.find('\n'); end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return line;
            }
            char chunk[65536];
            const ssize_t n = ::recv(socket_, chunk, sizeof chunk, 0);
            if (n <= 0) throw std::runtime_error("control read failed");
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    std::filesystem::path dir_;
    pid_t pid_ = -1;
    int socket_ = -1;
    std::string url_;
    std::string token_;
    std::string buffer_;
};

}  // namespace sdk_core::test_support
