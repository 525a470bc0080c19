// sigint_watch.cpp
#include "python/sigint_watch.hpp"

#include <Python.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <optional>

#include "core/fork_generation.hpp"
#include "python/py_ref.hpp"

namespace pymod {

namespace {

// The main thread's own state: only it makes, reads and ends watches.
struct MainThreadState {
    std::uint64_t generation = 0;      // the process it belongs to
    SigintWatch* innermost = nullptr;  // the watch of the call running now, if any
    int read_end = -1;                 // the pipe, made at the first watch of the process
    int write_end = -1;
};
MainThreadState g_main;

// signal.set_wakeup_fd and the keywords of a borrow, looked up once and kept for the process.
PyObject* g_set_wakeup_fd = nullptr;
PyObject* g_quietly = nullptr;  // {"warn_on_full_buffer": False}

// Enough for a burst of signals; what is left waits for the next look.
constexpr int kMaxReadsPerLook = 64;

std::optional<int> call_set_wakeup_fd(int fd, bool quietly) {
    if (g_set_wakeup_fd == nullptr) {
        Ref module = Ref::steal(PyImport_ImportModule("_signal"));
        if (!module) return std::nullopt;
        Ref function = Ref::steal(PyObject_GetAttrString(module.get(), "set_wakeup_fd"));
        Ref keywords = Ref::steal(Py_BuildValue("{s:O}", "warn_on_full_buffer", Py_False));
        if (!function || !keywords) return std::nullopt;
        g_set_wakeup_fd = function.release();
        g_quietly = keywords.release();
    }
    Ref arguments = Ref::steal(Py_BuildValue("(i)", fd));
    if (!arguments) return std::nullopt;
    Ref replaced = Ref::steal(PyObject_Call(g_set_wakeup_fd, arguments.get(), quietly ? g_quietly : nullptr));
    if (!replaced) return std::nullopt;
    const long number = PyLong_AsLong(replaced.get());
    if (number == -1 && PyErr_Occurred() != nullptr) return std::nullopt;
    return static_cast<int>(number);
}

// signal.set_wakeup_fd(fd), with warn_on_full_buffer false when `quietly`, else its default:
// the fd it replaced, or nothing when it failed. An exception set before stays set.
std::optional<int> set_wakeup_fd(int fd, bool quietly) noexcept {
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    std::optional<int> replaced;
    try {
        replaced = call_set_wakeup_fd(fd, quietly);
    } catch (...) {
    }
    PyErr_Clear();
    PyErr_Restore(type, value, traceback);
    return replaced;
}

// Puts `fd` back in place of the pipe; where something else had replaced the pipe meanwhile,
// that stays.
void put_back(int fd) noexcept {
    if (const auto replaced = set_wakeup_fd(fd, /*quietly=*/false); replaced && *replaced != g_main.write_end) {
        (void)set_wakeup_fd(*replaced, /*quietly=*/false);
    }
}

bool is_pipe_end(int fd) noexcept { return fd >= 0 && (fd == g_main.read_end || fd == g_main.write_end); }

void write_on(int fd, const unsigned char* bytes, std::size_t count) noexcept {
    while (count > 0) {
        const ssize_t put = write(fd, bytes, count);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return;  // no room: dropped, as Python drops a byte it cannot write
        bytes += put;
        count -= static_cast<std::size_t>(put);
    }
}

// Reads what the pipe holds and writes it on to `to` (nowhere when -1), in order; whether a
// SIGINT was among it.
bool pass_on(int to) noexcept {
    const int saved_errno = errno;
    bool sigint = false;
    std::array<unsigned char, 256> bytes{};
    for (int round = 0; round < kMaxReadsPerLook; ++round) {
        const ssize_t got = read(g_main.read_end, bytes.data(), bytes.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        const auto count = static_cast<std::size_t>(got);
        sigint = sigint || std::memchr(bytes.data(), SIGINT, count) != nullptr;
        if (to >= 0 && !is_pipe_end(to)) write_on(to, bytes.data(), count);
        if (count < bytes.size()) break;
    }
    errno = saved_errno;
    return sigint;
}

bool ensure_pipe() noexcept {
    if (g_main.read_end >= 0) return true;
    int ends[2];
    if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) return false;
    g_main.read_end = ends[0];
    g_main.write_end = ends[1];
    return true;
}

// A forked child starts afresh: the parent's watches are not its own, and its pipe is shared
// with the parent.
void forget_the_parents_state() noexcept {
    if (g_main.read_end >= 0) {
        (void)close(g_main.read_end);
        (void)close(g_main.write_end);
    }
    g_main = MainThreadState{.generation = sdk_core::fork_generation()};
}

}  // namespace

// The watches' own fields, for the after-fork hook.
struct WatchAccess {
    // What the program set last: the fd the innermost borrowing watch put the pipe in place of.
    static std::optional<int> programs_fd() noexcept {
        for (const SigintWatch* watch = g_main.innermost; watch != nullptr; watch = watch->outer_) {
            if (watch->watching_ && watch->borrowed_) return watch->passed_to_;
        }
        return std::nullopt;
    }
};

namespace {

// os.register_at_fork(after_in_child=...): runs in the child on the thread that forked, with the
// interpreter lock. A watch on the parent's main thread had the pipe in place: the program's fd
// goes back in the child at once, or the child's signals would reach the parent's watch.
PyObject* after_fork_in_child(PyObject*, PyObject*) noexcept {
    if (const std::optional<int> programs = WatchAccess::programs_fd()) put_back(*programs);
    forget_the_parents_state();
    Py_RETURN_NONE;
}

PyMethodDef kAfterForkDef = {"_sigint_watch_after_fork", &after_fork_in_child, METH_NOARGS, nullptr};

}  // namespace

SigintWatch::SigintWatch() noexcept : made_in_(sdk_core::fork_generation()) {
    if (g_main.generation != made_in_) forget_the_parents_state();
    outer_ = g_main.innermost;
    g_main.innermost = this;
    if (!ensure_pipe()) return;
    const std::optional<int> replaced = set_wakeup_fd(g_main.write_end, /*quietly=*/true);
    if (!replaced) return;
    const SigintWatch* around = outer_ != nullptr && outer_->watching_ ? outer_ : nullptr;
    if (*replaced != g_main.write_end) {
        borrowed_ = true;
        passed_to_ = *replaced;
    } else if (around != nullptr) {
        passed_to_ = around->passed_to_;  // the pipe of the watch around this one: read in turn
    } else {
        // Left in place by a watch that could not put the program's fd back: none goes back.
        borrowed_ = true;
    }
    watching_ = true;
    // Bytes from before this watch do not interrupt its call: their handlers run at its start.
    (void)pass_on(around != nullptr ? around->passed_to_ : passed_to_);
}

SigintWatch::~SigintWatch() {
    // Made in the parent: the after-fork hook has put the program's fd back.
    if (made_in_ != sdk_core::fork_generation()) return;
    g_main.innermost = outer_;
    // A nested watch leaves the pipe, and what it holds, to the watch around it.
    if (!watching_ || !borrowed_) return;
    put_back(passed_to_);
    // What came after the last look goes on too; a SIGINT among it is the watch around this one's.
    if (pass_on(passed_to_) && outer_ != nullptr) outer_->arrived_ = true;
}

bool sigint_arrived() noexcept {
    SigintWatch* watch = g_main.innermost;
    if (watch == nullptr || !watch->watching_ || watch->made_in_ != sdk_core::fork_generation()) return false;
    if (pass_on(watch->passed_to_)) watch->arrived_ = true;
    return watch->arrived_;
}

bool register_sigint_watch_fork_hook() noexcept {
    Ref os = Ref::steal(PyImport_ImportModule("os"));
    if (!os) return false;
    Ref register_at_fork = Ref::steal(PyObject_GetAttrString(os.get(), "register_at_fork"));
    Ref hook = Ref::steal(PyCFunction_NewEx(&kAfterForkDef, nullptr, nullptr));
    if (!register_at_fork || !hook) return false;
    Ref keywords = Ref::steal(Py_BuildValue("{s:O}", "after_in_child", hook.get()));
    Ref no_arguments = Ref::steal(PyTuple_New(0));
    if (!keywords || !no_arguments) return false;
    return static_cast<bool>(Ref::steal(PyObject_Call(register_at_fork.get(), no_arguments.get(), keywords.get())));
}

}  // namespace pymod
