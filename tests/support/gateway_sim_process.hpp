// gateway_sim_process.hpp
//
// Runs the gateway simulator (tests/gateway_sim) as a child process for a C++ test: starts it
// with the given flags, waits (bounded) for the URL file it writes once it listens, talks to its
// control port (one JSON command per line), and stops it when destroyed. The test PKI lives in
// the build directory and is shared by every test process (the simulator serialises its
// generation).
//
// Thread safety: one object per test; `control` may be called from any one thread at a time.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace sdk_test {

class GatewaySimProcess {
public:
    struct Options {
        bool tls = false;
        std::vector<std::string> scenarios = {};  // each "NAME" or "NAME:KEY=VALUE,..."
    };

    // Starts the simulator and waits until it listens. On failure returns nullptr and puts the
    // reason in `error`.
    static std::unique_ptr<GatewaySimProcess> start(const Options& options, std::string& error);

    ~GatewaySimProcess();
    GatewaySimProcess(const GatewaySimProcess&) = delete;
    GatewaySimProcess& operator=(const GatewaySimProcess&) = delete;

    // The gateway URL ("wss://127.0.0.1:PORT/TASP/XCPXWS" with --tls, else "ws://...").
    const std::string& url() const { return url_; }
    // The test CA every simulator certificate chains to (point SSL_CERT_FILE at it).
    std::string ca_file() const;
    // The CA that signed the "untrusted" server certificate.
    std::string untrusted_ca_file() const;
    // The intermediate CA (issued by the test CA) behind the "intermediate" server certificate.
    std::string intermediate_ca_file() const;
    // The market-data service's base URL, "https://127.0.0.1:PORT" (test server certificate).
    const std::string& market_data_url() const { return market_data_url_; }
    // Its port.
    std::uint16_t market_data_port() const;
    // The URL of one listener: scheme "ws" or "wss" (the latter only with --tls).
    std::string url_for(const std::string& scheme, const std::string& path = "/TASP/XCPXWS");

    // Sends one control command ({"cmd": ...}; the token is added) and returns its "result".
    // Throws std::runtime_error when the simulator reports a failure or cannot be reached.
    nlohmann::json control(nlohmann::json command);

private:
    GatewaySimProcess() = default;

    pid_t pid_ = -1;
    std::string work_dir_;
    std::string pki_dir_;
    std::string url_;
    std::string market_data_url_;
    int control_port_ = 0;
    std::string control_token_;
    int control_socket_ = -1;
    std::string control_buffer_;
};

// Sets (or, with nullptr, unsets) an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    bool had_value_ = false;
    std::string old_value_;
};

}  // namespace sdk_test
