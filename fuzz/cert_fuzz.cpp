// Fuzz target: loading the login certificate from arbitrary bytes.
// sources: gateway/cert.cpp
// links: sdk_records OpenSSL::Crypto
//
// The input is written to a file (the loader reads a path) and loaded with a fixed password, the
// one the seeds (fuzz/corpus/cert/) were made with. Invariants beyond "no crash, no leak": a
// failure has a display text; a loaded certificate has a decimal serial without leading zeros,
// signs, and its subject text is what subject_matches searches.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "gateway/cert.hpp"

namespace {

constexpr std::string_view kPassword = "fuzz-password";

[[noreturn]] void violated(std::string_view what, std::string_view detail) {
    std::fprintf(stderr, "invariant violated: %.*s\n%.*s\n", static_cast<int>(what.size()), what.data(),
                 static_cast<int>(detail.size()), detail.data());
    std::abort();
}

const std::string& scratch_path() {
    static const std::string path = [] {
        std::string p = "/tmp/fuzz-cert-XXXXXX";
        int fd = mkstemp(p.data());
        if (fd < 0) violated("cannot create the scratch file", p);
        close(fd);
        return p;
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = scratch_path();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) violated("cannot write the scratch file", path);
    if (size > 0 && std::fwrite(data, 1, size, f) != size) violated("short write", path);
    std::fclose(f);

    auto cert = sdk_core::gateway::Cert::load(path, kPassword);
    if (!cert) {
        if (display_text(cert.error()).empty()) violated("empty failure text", "");
        return 0;
    }
    const std::string& serial = cert->serial_text();
    if (serial.empty() || serial.find_first_not_of("0123456789") != std::string::npos ||
        (serial.size() > 1 && serial[0] == '0'))
        violated("serial text", serial);
    if (cert->sign("A123456789").empty()) violated("empty signature", "");
    const std::string& subject = cert->subject_text();
    auto cn = subject.find("CN=");
    if (cn != std::string::npos) {
        auto end = subject.find(',', cn);
        std::string id = subject.substr(cn + 3, end == std::string::npos ? std::string::npos : end - cn - 3);
        if (!cert->subject_matches(id)) violated("subject does not match its own CN", subject);
    }
    return 0;
}
