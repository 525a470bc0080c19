// sigint_watch.cpp
#include "python/sigint_watch.hpp"

#include <Python.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <optional>

#include "core/fork_generation.hpp"
#include "python/py_ref.hpp"

namespace pymod {

namespace {

// Room for a burst of signals between two looks: a look comes every kInterruptPoll while a call
// waits, and a byte that finds the pipe full is lost.
constexpr int kPipeCapacity = 1 << 20;

// The main thread's own state: only it makes, reads and ends watches. The Python objects are
// made once and kept for the process (never released: the state outlives the interpreter).
//
// The pipe has two write ends. `installed` is the one set as the wake-up fd during a watch; at
// the watch's end it is pointed at the program's own fd for the moment Python's fd changes back
// (see end_borrow), then at the pipe again, so that between watches it holds no reference to
// the program's fd. `write_end` stays with the pipe, to point `installed` back. Where the process
// had no fd to spare for a second write end, `installed` is `write_end`: the pipe alone, watched
// as well, handed back without the pointing.
struct MainThreadState {
    std::uint64_t generation = 0;     // the process it belongs to
    SigintWatch* active = nullptr;    // the watch of the call running now, if any
    int read_end = -1;                // the pipe, made at the first watch of the process
    int write_end = -1;
    int installed = -1;
    // The pipe is, or may be, Python's wake-up fd: from a watch's borrow until its end has put the
    // program's fd back.
    bool lent = false;
    int programs_fd = -1;             // the fd the running borrow took the place of (-1: none)
    std::size_t look_limit = 0;       // what one look reads at most: a look always ends
    PyObject* borrow_arguments = nullptr;  // (installed,)
    PyObject* no_fd_arguments = nullptr;   // (-1,)
    int restore_fd = -1;                   // the program's fd last seen, and (restore_fd,)
    PyObject* restore_arguments = nullptr;
};
MainThreadState g_main;

PyObject* g_set_wakeup_fd = nullptr;  // signal.set_wakeup_fd

// (fd,), made with the collector held off: some are made while the pipe is lent, where a
// collection would run finalizers, and the calls they make, with the SDK's pipe in place.
PyObject* fd_arguments(int fd) noexcept {
    const int collecting = PyGC_Disable();
    PyObject* made = Py_BuildValue("(i)", fd);
    if (collecting != 0) (void)PyGC_Enable();
    return made;
}

// signal.set_wakeup_fd(*arguments): the fd it replaced, or nothing when it failed. The call
// makes no object the collector counts, so no collection, and no Python code, runs on this
// thread inside it (it lets other threads run while it looks at the fd). An exception set
// before stays set.
std::optional<int> call_set_wakeup_fd(PyObject* arguments) noexcept {
    if (g_set_wakeup_fd == nullptr || arguments == nullptr) return std::nullopt;
    const PendingErrorKept kept;
    Ref old = Ref::steal(PyObject_Call(g_set_wakeup_fd, arguments, nullptr));
    if (!old) return std::nullopt;
    const long number = PyLong_AsLong(old.get());
    if (number == -1 && PyErr_Occurred() != nullptr) return std::nullopt;
    return static_cast<int>(number);
}

bool has_second_write_end() noexcept { return g_main.installed != g_main.write_end; }

bool is_pipe_end(int fd) noexcept {
    return fd >= 0 && (fd == g_main.read_end || fd == g_main.write_end || fd == g_main.installed);
}

// The cached arguments that set `fd` (-1 included); made when the program's fd is new.
PyObject* arguments_setting(int fd) noexcept {
    if (fd < 0) return g_main.no_fd_arguments;
    if (fd != g_main.restore_fd || g_main.restore_arguments == nullptr) {
        PyObject* made = fd_arguments(fd);
        if (made == nullptr) {
            PyErr_Clear();
            return nullptr;
        }
        Py_XDECREF(g_main.restore_arguments);
        g_main.restore_arguments = made;
        g_main.restore_fd = fd;
    }
    return g_main.restore_arguments;
}

// Sets `fd` as Python's wake-up fd, or no fd where it cannot be set (closed, or made blocking,
// meanwhile): the fd it replaced, if either worked.
std::optional<int> set_or_none(int fd) noexcept {
    if (std::optional<int> replaced = call_set_wakeup_fd(arguments_setting(fd))) return replaced;
    return call_set_wakeup_fd(g_main.no_fd_arguments);
}

// Puts the program's fd back in place of the pipe. What another thread's C code set in place of
// the pipe stays.
void put_back(int fd) noexcept {
    const std::optional<int> replaced = set_or_none(fd);
    if (replaced && !is_pipe_end(*replaced)) {
        PyObject* theirs = fd_arguments(*replaced);
        (void)call_set_wakeup_fd(theirs);
        Py_XDECREF(theirs);
        PyErr_Clear();
    }
}

void write_on(int fd, const unsigned char* bytes, std::size_t count) noexcept {
    while (count > 0) {
        const ssize_t put = write(fd, bytes, count);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return;  // no room: dropped, as Python drops a byte it cannot write
        bytes += put;
        count -= static_cast<std::size_t>(put);
    }
}

// Reads what the pipe holds, `limit` bytes at most, and writes it on to `to` (nowhere when -1),
// in order; whether a SIGINT was among it. While `swallow_sigint` is set, the next SIGINT byte
// read is not passed on (and the flag is cleared).
bool pass_on(int to, bool& swallow_sigint, std::size_t limit = g_main.look_limit) noexcept {
    const int saved_errno = errno;
    bool sigint = false;
    std::array<unsigned char, 4096> bytes;  // not cleared: only what read fills is used
    for (std::size_t total = 0; total < limit;) {
        const std::size_t wanted = std::min(bytes.size(), limit - total);
        const ssize_t got = read(g_main.read_end, bytes.data(), wanted);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        total += static_cast<std::size_t>(got);
        std::size_t count = static_cast<std::size_t>(got);
        auto* first = static_cast<unsigned char*>(std::memchr(bytes.data(), SIGINT, count));
        sigint = sigint || first != nullptr;
        if (swallow_sigint && first != nullptr) {
            std::memmove(first, first + 1, count - static_cast<std::size_t>(first - bytes.data()) - 1);
            --count;
            swallow_sigint = false;
        }
        if (to >= 0 && !is_pipe_end(to)) write_on(to, bytes.data(), count);
        if (static_cast<std::size_t>(got) < wanted) break;
    }
    errno = saved_errno;
    return sigint;
}

// How many bytes the pipe holds.
std::size_t bytes_in_pipe() noexcept {
    const int saved_errno = errno;
    int count = 0;
    if (ioctl(g_main.read_end, FIONREAD, &count) != 0) count = 0;
    errno = saved_errno;
    return count > 0 ? static_cast<std::size_t>(count) : 0;
}

// The pipe and what a watch needs made beforehand; false when something is missing.
bool ensure_pipe() noexcept {
    if (g_main.borrow_arguments != nullptr) return true;
    if (g_set_wakeup_fd == nullptr) {
        Ref module = Ref::steal(PyImport_ImportModule("_signal"));
        if (module) g_set_wakeup_fd = PyObject_GetAttrString(module.get(), "set_wakeup_fd");
    }
    if (g_main.no_fd_arguments == nullptr) g_main.no_fd_arguments = fd_arguments(-1);
    if (g_main.read_end < 0) {
        int ends[2];
        if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) == 0) {
            const int installed = fcntl(ends[1], F_DUPFD_CLOEXEC, 0);
            g_main.read_end = ends[0];
            g_main.write_end = ends[1];
            g_main.installed = installed >= 0 ? installed : ends[1];  // else the pipe alone
            (void)fcntl(g_main.write_end, F_SETPIPE_SZ, kPipeCapacity);  // else the size it has
            const int capacity = fcntl(g_main.write_end, F_GETPIPE_SZ);
            g_main.look_limit = 2 * static_cast<std::size_t>(capacity > 0 ? capacity : kPipeCapacity);
        }
    }
    if (g_set_wakeup_fd != nullptr && g_main.no_fd_arguments != nullptr && g_main.read_end >= 0) {
        g_main.borrow_arguments = fd_arguments(g_main.installed);
    }
    PyErr_Clear();
    return g_main.borrow_arguments != nullptr;
}

// Points `fd` at what `to` refers to, keeping it closed on exec.
bool point(int fd, int to) noexcept {
    int done = -1;
    do {
        done = dup3(to, fd, O_CLOEXEC);
    } while (done < 0 && errno == EINTR);
    return done >= 0;
}

// Gives Python's wake-up fd back to the program (`programs`, or -1 for none) and passes on what
// the pipe holds. A signal handler reads Python's fd and then writes to it, so one running on
// another thread as the fd changes may write through the old one; to keep every byte in the
// order it was written, the installed end first points at the program's fd itself: then the
// bytes written through either fd land in one place, in order, and only what came between the
// first look and the pointing needs passing on. Once Python's fd is the program's, the
// installed end is the pipe's again; a handler that wrote through it even then has its byte
// passed on last. With the pipe alone there is no pointing: only the looks before and after.
void end_borrow(int programs, bool& swallow_sigint) noexcept {
    if (programs < 0) {
        put_back(-1);
        (void)pass_on(-1, swallow_sigint);  // the bytes of the call have nowhere to go
    } else {
        const int saved_errno = errno;
        (void)pass_on(programs, swallow_sigint);
        const bool pointed = has_second_write_end() && point(g_main.installed, programs);
        if (pointed) (void)pass_on(programs, swallow_sigint);
        put_back(programs);
        if (pointed) (void)point(g_main.installed, g_main.write_end);
        (void)pass_on(programs, swallow_sigint);
        errno = saved_errno;
    }
    g_main.lent = false;
}

// A forked child starts afresh: the parent's watch is not its own, and its pipe is shared with
// the parent.
void forget_the_parents_state() noexcept {
    if (g_main.read_end >= 0) {
        (void)close(g_main.read_end);
        (void)close(g_main.write_end);
        if (has_second_write_end()) (void)close(g_main.installed);
    }
    Py_XDECREF(g_main.borrow_arguments);
    g_main.borrow_arguments = nullptr;
    g_main.read_end = g_main.write_end = g_main.installed = g_main.programs_fd = -1;
    g_main.lent = false;
    g_main.active = nullptr;
    g_main.generation = sdk_core::fork_generation();
}

// os.register_at_fork(after_in_child=...): runs in the child on the thread that forked, with the
// interpreter lock. The parent's main thread may have been taking the pipe, have had it, or have
// been giving it back: where the pipe is Python's fd, the program's goes back at once, or the
// child's signals would reach the parent's watch.
PyObject* after_fork_in_child(PyObject*, PyObject*) noexcept {
    if (g_main.lent) {
        if (const std::optional<int> current = call_set_wakeup_fd(g_main.no_fd_arguments)) {
            (void)set_or_none(is_pipe_end(*current) ? g_main.programs_fd : *current);
        }
    }
    forget_the_parents_state();
    Py_RETURN_NONE;
}

PyMethodDef kAfterForkDef = {"_sigint_watch_after_fork", &after_fork_in_child, METH_NOARGS, nullptr};

}  // namespace

SigintWatch::SigintWatch() noexcept : made_in_(sdk_core::fork_generation()) {
    if (g_main.generation != made_in_) forget_the_parents_state();
    if (g_main.active != nullptr || !ensure_pipe()) return;
    // What a handler on another thread wrote into the pipe after the last watch ended (it read
    // Python's fd just before it changed back) goes to the fd in place now, which the borrow
    // tells, before what comes during this call; none of it is this call's.
    const std::size_t leftovers = bytes_in_pipe();
    g_main.lent = true;
    const std::optional<int> replaced = call_set_wakeup_fd(g_main.borrow_arguments);
    if (!replaced) {
        g_main.lent = false;
        return;
    }
    // Our own pipe in place already: something set it back after a watch; none goes back.
    passed_to_ = is_pipe_end(*replaced) ? -1 : *replaced;
    g_main.programs_fd = passed_to_;
    bool no_swallow = false;
    (void)pass_on(passed_to_, no_swallow, leftovers);  // a SIGINT among them is not this call's
    watching_ = true;
    g_main.active = this;
    (void)arguments_setting(passed_to_);  // made now, so that the end makes nothing
    // Python's own flag tells a SIGINT whose handler has not run yet: it came after the call's
    // start-of-call handlers, and the call gives way before it sends anything. Taking note of it
    // clears the flag, so the signal is tripped again for its handler to run once the call is
    // over; that writes a byte of its own into the pipe, which is not passed on: the signal's
    // own byte was.
    if (PyOS_InterruptOccurred() != 0) {
        arrived_ = true;
        // What the pipe holds goes on first (the signal's byte among it, if it came after the
        // borrow), so that the byte swallowed is the re-trip's and not one before another's.
        (void)pass_on(passed_to_, no_swallow);
        swallow_sigint_ = PyErr_SetInterruptEx(SIGINT) == 0;
    }
}

SigintWatch::~SigintWatch() {
    // Made in the parent: the after-fork hook has put the program's fd back.
    if (made_in_ != sdk_core::fork_generation() || !watching_) return;
    g_main.active = nullptr;
    end_borrow(passed_to_, swallow_sigint_);
}

bool sigint_arrived() noexcept {
    SigintWatch* watch = g_main.active;
    if (watch == nullptr || watch->made_in_ != sdk_core::fork_generation()) return false;
    if (pass_on(watch->passed_to_, watch->swallow_sigint_)) watch->arrived_ = true;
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
