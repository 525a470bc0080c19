// dma_setting.cpp
#include "sdk/dma_setting.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/json_syntax.hpp"
#include "records/errors.hpp"

namespace sdk_core {

namespace {

// Closes the descriptor when the check ends, whatever the outcome.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const noexcept { return fd_; }

private:
    int fd_;
};

// The whole content, or nothing when a read fails (a directory fails here, not at opening).
bool read_all(int fd, std::string& out) {
    char buffer[8192];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

}  // namespace

Result<void> check_dma_setting_file(const std::string& path) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) return fail(Error::from(records::DmaError::file_open_fail(path)));
    std::string content;
    if (!read_all(file.get(), content) || !is_valid_utf8(content)) {
        return fail(Error::from(records::DmaError::dma_file_read()));
    }
    if (auto checked = check_json_document(content); !checked) {
        return fail(Error::from(checked.error()));
    }
    return {};
}

}  // namespace sdk_core
