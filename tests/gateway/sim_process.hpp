// sim_process.hpp
//
// Test helper for the connector tests: one gateway simulator (wss on 127.0.0.1, test PKI) per
// test process, its CA trusted through SSL_CERT_FILE for the rest of the process.
#pragma once

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "support/gateway_sim_process.hpp"

namespace sdk_core::test_support {

inline sdk_test::GatewaySimProcess& shared_sim() {
    static sdk_test::GatewaySimProcess* process = [] {
        std::string error;
        auto started = sdk_test::GatewaySimProcess::start({.tls = true}, error);
        if (!started) throw std::runtime_error("gateway simulator: " + error);
        ::setenv("SSL_CERT_FILE", started->ca_file().c_str(), 1);
        return started.release();  // lives until the process ends; the child then exits too
    }();
    return *process;
}

}  // namespace sdk_core::test_support
