#include "support/gateway_sim_process.hpp"
#include "support/simulator_python.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace sdk_test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto kStartTimeout = 30s;
constexpr auto kStopTimeout = 5s;

std::string read_file(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string first_line(std::string text) {
    if (auto nl = text.find('\n'); nl != std::string::npos) text.resize(nl);
    return text;
}

bool wait_for_exit(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid || (r < 0 && errno == ECHILD)) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
}

}  // namespace

std::unique_ptr<GatewaySimProcess> GatewaySimProcess::start(const Options& options, std::string& error) {
    std::unique_ptr<GatewaySimProcess> sim(new GatewaySimProcess);
    char dir_template[] = "/tmp/gateway-sim-XXXXXX";
    if (!mkdtemp(dir_template)) {
        error = std::string("mkdtemp: ") + std::strerror(errno);
        return nullptr;
    }
    sim->work_dir_ = dir_template;
    sim->pki_dir_ = std::string(SDK_BINARY_DIR) + "/gateway_sim_pki";
    const std::string url_file = sim->work_dir_ + "/url";

    const std::string python = simulator_python();
    if (python.empty()) {
        error = "no interpreter for the gateway simulator in " SDK_BINARY_DIR
                "/simulator-python: configure the build directory";
        return nullptr;
    }
    std::vector<std::string> args = {python, "-m", "gateway_sim", "--pki-dir", sim->pki_dir_,
                                     "--url-file", url_file};
    if (options.tls) args.push_back("--tls");
    for (const auto& s : options.scenarios) {
        args.push_back("--scenario");
        args.push_back(s);
    }
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    // The child sees PYTHONPATH pointing at tests/ so that `-m gateway_sim` resolves.
    std::vector<std::string> env_strings;
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "PYTHONPATH=", 11) != 0) env_strings.emplace_back(*e);
    }
    env_strings.push_back(std::string("PYTHONPATH=") + SDK_SOURCE_DIR + "/tests");
    std::vector<char*> envp;
    for (auto& e : env_strings) envp.push_back(e.data());
    envp.push_back(nullptr);

    // Its stdout only repeats the URL; its stderr stays visible for failures.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, python.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        error = std::string("posix_spawn: ") + std::strerror(rc);
        return nullptr;
    }
    sim->pid_ = pid;

    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    while (!fs::exists(url_file)) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            sim->pid_ = -1;
            error = "the gateway simulator exited before it listened (status " + std::to_string(status) + ")";
            return nullptr;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            error = "the gateway simulator did not write its URL file in time";
            return nullptr;
        }
        std::this_thread::sleep_for(20ms);
    }
    sim->url_ = first_line(read_file(url_file));
    sim->market_data_url_ = first_line(read_file(url_file + ".market_data"));
    try {
        auto control = nlohmann::json::parse(read_file(url_file + ".control"));
        sim->control_port_ = control.at("port").get<int>();
        sim->control_token_ = control.at("token").get<std::string>();
    } catch (const std::exception& e) {
        error = std::string("reading the control file: ") + e.what();
        return nullptr;
    }
    return sim;
}

GatewaySimProcess::~GatewaySimProcess() {
    if (control_socket_ >= 0) ::close(control_socket_);
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        if (!wait_for_exit(pid_, std::chrono::duration_cast<std::chrono::milliseconds>(kStopTimeout))) {
            ::kill(pid_, SIGKILL);
            wait_for_exit(pid_, 5000ms);
        }
    }
    if (!work_dir_.empty()) {
        std::error_code ignored;
        fs::remove_all(work_dir_, ignored);
    }
}

std::string GatewaySimProcess::ca_file() const { return pki_dir_ + "/ca.pem"; }
std::string GatewaySimProcess::untrusted_ca_file() const { return pki_dir_ + "/untrusted_ca.pem"; }
std::string GatewaySimProcess::intermediate_ca_file() const { return pki_dir_ + "/intermediate_ca.pem"; }

std::uint16_t GatewaySimProcess::market_data_port() const {
    const auto colon = market_data_url_.rfind(':');
    return colon == std::string::npos ? 0 : static_cast<std::uint16_t>(std::stoi(market_data_url_.substr(colon + 1)));
}

std::string GatewaySimProcess::url_for(const std::string& scheme, const std::string& path) {
    const auto info = control({{"cmd", "info"}});
    const int port = info.at("ports").at(scheme).get<int>();
    return scheme + "://127.0.0.1:" + std::to_string(port) + path;
}

nlohmann::json GatewaySimProcess::control(nlohmann::json command) {
    if (control_socket_ < 0) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) throw std::runtime_error("control socket: " + std::string(std::strerror(errno)));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(control_port_));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            const std::string reason = std::strerror(errno);
            ::close(fd);
            throw std::runtime_error("control connect: " + reason);
        }
        timeval limit{30, 0};  // bounded: a hung simulator fails the test instead of holding it
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        control_socket_ = fd;
    }
    command["token"] = control_token_;
    const std::string line = command.dump() + "\n";
    for (std::size_t sent = 0; sent < line.size();) {
        const ssize_t n = ::send(control_socket_, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) throw std::runtime_error("control send: " + std::string(std::strerror(errno)));
        sent += static_cast<std::size_t>(n);
    }
    std::size_t nl;
    while ((nl = control_buffer_.find('\n')) == std::string::npos) {
        char chunk[4096];
        const ssize_t n = ::recv(control_socket_, chunk, sizeof chunk, 0);
        if (n <= 0) throw std::runtime_error("control reply: connection lost or timed out");
        control_buffer_.append(chunk, static_cast<std::size_t>(n));
    }
    const std::string reply_text = control_buffer_.substr(0, nl);
    control_buffer_.erase(0, nl + 1);
    auto reply = nlohmann::json::parse(reply_text);
    if (!reply.value("ok", false)) {
        throw std::runtime_error("control command failed: " + reply.value("error", std::string("?")));
    }
    return reply["result"];
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) {
        had_value_ = true;
        old_value_ = old;
    }
    if (value) {
        ::setenv(name, value, 1);
    } else {
        ::unsetenv(name);
    }
}

ScopedEnv::~ScopedEnv() {
    if (had_value_) {
        ::setenv(name_.c_str(), old_value_.c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

}  // namespace sdk_test
