// sim_pki.hpp
//
// Test helper: the gateway simulator's test PKI (tests/gateway_sim/pki.py), generated once into
// <build>/gateway_sim_pki (the simulator reuses it; its lock file serialises parallel test
// processes), and its manifest of user PKCS#12 files with their passwords, serials and dates.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/json.hpp"
#include "support/shell_quote.hpp"
#include "support/simulator_python.hpp"

namespace sdk_core::test_support {

struct SimPki {
    bool ok = false;
    std::filesystem::path dir;
    json manifest;

    const json& user(const std::string& name) const { return manifest.at("users").at(name); }
    std::string file(const std::string& name) const { return (dir / user(name).at("file").get<std::string>()).string(); }
    std::string password(const std::string& name) const { return user(name).at("password").get<std::string>(); }
    std::string cert_pem(const std::string& name) const {
        return (dir / user(name).at("cert").get<std::string>()).string();
    }
};

inline const SimPki& sim_pki() {
    static const SimPki pki = [] {
        SimPki out;
        out.dir = std::filesystem::path(SDK_BINARY_DIR) / "gateway_sim_pki";
        const std::string python = sdk_test::simulator_python();
        if (python.empty()) return out;
        std::string command = "PYTHONPATH=" + sdk_test::shell_quote(std::string(SDK_SOURCE_DIR) + "/tests") + " " +
                              sdk_test::shell_quote(python) +
                              " -c 'import sys; from gateway_sim.pki import ensure_pki; ensure_pki(sys.argv[1])' " +
                              sdk_test::shell_quote(out.dir.string());
        if (std::system(command.c_str()) != 0) return out;
        std::ifstream in(out.dir / "manifest.json");
        out.manifest = json::parse(in, nullptr, false);
        out.ok = out.manifest.is_object();
        return out;
    }();
    return pki;
}

// Runs a shell command in `dir`; its standard output, or "" when it fails.
inline std::string shell_output(const std::filesystem::path& dir, const std::string& command) {
    std::string out_path = (dir / "shell_output.txt").string();
    std::string full = "cd " + sdk_test::shell_quote(dir.string()) + " && (" + command + ") > " +
                       sdk_test::shell_quote(out_path) + " 2>/dev/null";
    if (std::system(full.c_str()) != 0) return {};
    std::ifstream in(out_path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace sdk_core::test_support
