// listener.hpp
//
// The callback table of a CoreSDK and its listener thread "zelvo_event_listener", which takes
// the notifications of the CoreSDK's channel (gateway pushes and SDK events) one at a time, in
// the order they were sent, and calls the Python callback stored for each kind with two
// positional arguments:
//
//     order report, order change   (error text or None, OrderResult or None)
//     fill                         (error text or None, FilledData or None)
//     SDK event                    (decimal code, display text), both str
//
// A notification whose slot is empty, or whose table is closed (callbacks.hpp), is dropped; the
// table is asked again right before the call. A callback that raises, or a stored object that
// cannot be called, costs only that notification: the exception is discarded and the thread
// goes on. The thread ends when the channel has no sender left; it is never joined. In a child
// forked inside a callback, where it is the only thread, it ends as soon as the callback returns
// (and the child with it), touching nothing it shares with the parent.
//
// Thread safety: the listener enters Python through the interpreter gate (interpreter_gate.hpp)
// as an InterpreterResident: one thread state for its whole life, so a callback's thread-locals
// and context carry over from one notification to the next, as on a Python thread. It stops
// calling callbacks once the interpreter is shutting down.
// Locking: interpreter lock -> table mutex. The table mutex is never held while Python code
// runs (a callback, or a destructor run by releasing a reference), so the setters may be called
// from inside a callback and from other threads while a callback runs.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <mutex>

#include "core/channel.hpp"
#include "core/result.hpp"
#include "gateway/notification.hpp"
#include "python/callbacks.hpp"
#include "python/py_ref.hpp"

namespace pymod {

// The receiving end of a CoreSDK's notification channel; only its listener thread takes it.
struct NotificationReceiverHolder {
    explicit NotificationReceiverHolder(sdk_core::Receiver<sdk_core::gateway::Notification> rx)
        : receiver(std::move(rx)) {}

    std::mutex mutex;  // guards receiver
    sdk_core::Receiver<sdk_core::gateway::Notification> receiver;
};

// The thread's name; the kernel keeps its first 15 bytes.
inline constexpr const char* kListenerThreadName = "zelvo_event_listener";

// Starts the detached listener thread holding the receiver and the table. Fails with
// "spawn event thread: <reason>" when the thread cannot start (both are then released here).
[[nodiscard]] sdk_core::Result<void> spawn_event_listener(std::shared_ptr<NotificationReceiverHolder> receiver,
                                                          std::shared_ptr<Callbacks> callbacks);

}  // namespace pymod
