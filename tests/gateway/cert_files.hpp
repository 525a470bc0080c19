// cert_files.hpp
//
// Test helper: PKCS#12 files made by the openssl command line, once per test binary, in a
// temporary directory. One 2048-bit RSA key serves every RSA file; the subject of the main
// certificate is "CN=A123,OU=B987,O=Zelvo Test,C=TW" and all files use kPassword.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace sdk_core::test_support {

inline constexpr const char* kCertPassword = "s3cret-pw";

struct CertFiles {
    bool ok = false;
    std::string failed_command;
    std::filesystem::path dir;

    std::string path(const char* name) const { return (dir / name).string(); }
    // The certificate (PEM) and key (PEM) behind the RSA files.
    std::string cert_pem() const { return path("user.crt"); }
    std::string key_pem() const { return path("user.key"); }
};

namespace detail {

inline bool run(CertFiles& files, const std::string& command) {
    std::string full = "cd '" + files.dir.string() + "' && " + command + " >/dev/null 2>&1";
    if (std::system(full.c_str()) != 0) {
        files.failed_command = command;
        return false;
    }
    return true;
}

inline CertFiles make_cert_files() {
    CertFiles files;
    std::string pattern = (std::filesystem::temp_directory_path() / "sdk-cert-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return files;
    files.dir = pattern;
    const std::string pass = std::string("pass:") + kCertPassword;
    auto cert = [&](const std::string& out, const std::string& subject, const std::string& serial) {
        return "openssl req -x509 -new -key user.key -sha256 -days 36500 -subj '" + subject + "' -set_serial " +
               serial + " -out " + out;
    };
    auto export_p12 = [&](const std::string& out, const std::string& options) {
        return "openssl pkcs12 -export -passout " + pass + " -out " + out + " " + options;
    };
    const char* subject = "/C=TW/O=Zelvo Test/OU=B987/CN=A123";
    const std::string commands[] = {
        "openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out user.key",
        cert("user.crt", subject, "1"),
        export_p12("modern.p12", "-inkey user.key -in user.crt"),
        export_p12("legacy.p12", "-legacy -inkey user.key -in user.crt"),
        // Certificates in the clear, key shrouded: a wrong password only fails the key bag.
        export_p12("clear_certs.p12", "-certpbe NONE -inkey user.key -in user.crt"),
        export_p12("no_key.p12", "-nokeys -in user.crt"),
        export_p12("no_cert.p12", "-nocerts -inkey user.key"),
        "openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out ec.key",
        "openssl req -x509 -new -key ec.key -days 30 -subj '/CN=A123' -out ec.crt",
        export_p12("ec.p12", "-inkey ec.key -in ec.crt"),
        cert("serial_max_i64.crt", subject, "0x7FFFFFFFFFFFFFFF"),
        export_p12("serial_max_i64.p12", "-inkey user.key -in serial_max_i64.crt"),
        cert("serial_7ff.crt", subject, "0xFFFFFFFFFFFFFF"),
        export_p12("serial_7ff.p12", "-inkey user.key -in serial_7ff.crt"),
        cert("serial_max_u64.crt", subject, "0xFFFFFFFFFFFFFFFF"),
        export_p12("serial_max_u64.p12", "-inkey user.key -in serial_max_u64.crt"),
        cert("serial_9_octets.crt", subject, "0x010000000000000000"),
        export_p12("serial_9_octets.p12", "-inkey user.key -in serial_9_octets.crt"),
        cert("ou_only.crt", "/OU=A123/CN=Z999", "5"),
        export_p12("ou_only.p12", "-inkey user.key -in ou_only.crt"),
    };
    for (const auto& command : commands) {
        if (!run(files, command)) return files;
    }
    files.ok = true;
    return files;
}

}  // namespace detail

inline const CertFiles& cert_files() {
    static const CertFiles files = detail::make_cert_files();
    static const struct RemoveAtExit {
        std::filesystem::path dir;
        ~RemoveAtExit() {
            std::error_code ignored;
            if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
        }
    } remove_at_exit{files.dir};
    return files;
}

// The standard output of a shell command run in the files' directory ("" when it fails).
inline std::string shell_output(const CertFiles& files, const std::string& command) {
    std::string out_path = files.path("shell_output.txt");
    std::string full = "cd '" + files.dir.string() + "' && " + command + " > '" + out_path + "' 2>/dev/null";
    if (std::system(full.c_str()) != 0) return {};
    std::ifstream in(out_path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace sdk_core::test_support
