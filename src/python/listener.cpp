// listener.cpp
#include "python/listener.hpp"

#include <pthread.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/error.hpp"
#include "core/fork_generation.hpp"
#include "python/convert.hpp"
#include "python/interpreter_gate.hpp"
#include "records/filled.hpp"
#include "records/order_result.hpp"

namespace pymod {

namespace gateway = sdk_core::gateway;

namespace {

Ref text_or_none(const std::optional<std::string>& text) {
    if (!text) return Ref::borrow(Py_None);
    return Ref::steal(PyUnicode_FromStringAndSize(text->data(), static_cast<Py_ssize_t>(text->size())));
}

template <class Record>
Ref record_or_none(std::optional<Record>& record) {
    if (!record) return Ref::borrow(Py_None);
    return record_to_python(std::move(*record));
}

Ref str_of(std::string_view text) {
    return Ref::steal(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

Callbacks::Slot slot_of(const gateway::Notification::Kind& kind) {
    using Slot = Callbacks::Slot;
    return std::visit(
        [](const auto& n) {
            using N = std::decay_t<decltype(n)>;
            if constexpr (std::is_same_v<N, gateway::Notification::Order>) return Slot::Order;
            if constexpr (std::is_same_v<N, gateway::Notification::OrderChanged>) return Slot::OrderChanged;
            if constexpr (std::is_same_v<N, gateway::Notification::Filled>) return Slot::Filled;
            if constexpr (std::is_same_v<N, gateway::Notification::Event>) return Slot::Event;
        },
        kind);
}

// The two arguments of the callback; null with an error set when they cannot be made.
std::pair<Ref, Ref> callback_arguments(gateway::Notification::Kind& kind) {
    return std::visit(
        [](auto& n) -> std::pair<Ref, Ref> {
            using N = std::decay_t<decltype(n)>;
            if constexpr (std::is_same_v<N, gateway::Notification::Event>) {
                return {str_of(n.event.code()), str_of(n.event.message_text())};
            } else {
                Ref text = text_or_none(n.text);
                if (!text) return {};
                return {std::move(text), record_or_none(n.record)};
            }
        },
        kind);
}

// Calls the callback of the notification's kind, if one is set. Needs the interpreter lock.
// Whatever goes wrong is discarded here: one notification is all it may cost. The table is asked
// again once the arguments are made, right before the call: making them may run the collector,
// which may close the table.
void deliver(Callbacks& callbacks, gateway::Notification notification) noexcept {
    try {
        const Callbacks::Slot slot = slot_of(notification.kind);
        if (!callbacks.get(slot)) return;
        auto [first, second] = callback_arguments(notification.kind);
        Ref arguments = (first && second) ? Ref::steal(PyTuple_Pack(2, first.get(), second.get())) : Ref();
        if (!arguments) return;
        if (Ref callback = callbacks.get(slot)) Ref::steal(PyObject_CallObject(callback.get(), arguments.get()));
    } catch (...) {
        // Only allocation can fail on our side; the notification is lost like a failed call.
    }
    PyErr_Clear();
}

// Names the thread before anyone can look for it; the kernel takes at most 15 bytes.
void name_thread(std::thread& thread) noexcept {
    constexpr std::size_t kMaxNameBytes = 15;
    const std::string_view full = kListenerThreadName;
    std::array<char, kMaxNameBytes + 1> name{};
    full.substr(0, kMaxNameBytes).copy(name.data(), kMaxNameBytes);
    (void)pthread_setname_np(thread.native_handle(), name.data());
}

// Notifications delivered in one visit to the interpreter at most.
constexpr int kDeliveriesPerVisit = 256;

// Whether the process forked inside the callback just run: this thread is then the only one of a
// child. Everything it holds is shared with the parent (the channel's ends, the callbacks), so
// it is kept as it is, and the thread ends here on its way back from the callback, as a Python
// thread that forked ends in the child; the child ends with it, its last thread.
bool forked_in_callback(std::uint64_t made_in, std::shared_ptr<NotificationReceiverHolder>& receiver,
                        std::shared_ptr<Callbacks>& callbacks) noexcept {
    if (made_in == sdk_core::fork_generation()) return false;
    sdk_core::keep_until_exit(std::move(receiver));
    sdk_core::keep_until_exit(std::move(callbacks));
    return true;
}

void event_listener_loop(std::uint64_t made_in, std::shared_ptr<NotificationReceiverHolder> receiver,
                         std::shared_ptr<Callbacks> callbacks) noexcept {
    InterpreterResident resident;
    for (;;) {
        std::optional<gateway::Notification> notification;
        {
            std::lock_guard lock(receiver->mutex);
            notification = receiver->receiver.recv();
        }
        if (!notification) break;
        const auto visit = resident.visit();
        if (!visit) continue;  // the interpreter is shutting down: drain without calling Python
        deliver(*callbacks, std::move(*notification));
        if (forked_in_callback(made_in, receiver, callbacks)) return;
        // While the interpreter lock is ours, deliver what is already queued too, one at a time
        // and in order: a burst of pushes then costs one lock hand-over, not one per push. The
        // bound keeps each visit short; Python code in the callbacks still gives the lock to
        // waiting threads at its usual switch interval. The exit hook waits for this visit to
        // end, so once it has closed the gate no further callback starts: exit waits for the one
        // running, not for the backlog.
        for (int more = 0; more < kDeliveriesPerVisit && !is_interpreter_closing(); ++more) {
            std::expected<gateway::Notification, sdk_core::RecvError> queued;
            {
                std::lock_guard lock(receiver->mutex);
                queued = receiver->receiver.try_recv();
            }
            if (!queued) break;  // empty, or no sender left: the wait above finds out which
            deliver(*callbacks, std::move(*queued));
            if (forked_in_callback(made_in, receiver, callbacks)) return;
        }
    }
    receiver.reset();
    // Our reference to the table may be the last: releasing the callbacks runs Python code.
    {
        const auto visit = resident.visit();
        if (!visit) callbacks->abandon();
        callbacks.reset();
    }
    // The resident goes last: its thread state is deleted on the way out.
}

}  // namespace

sdk_core::Result<void> spawn_event_listener(std::shared_ptr<NotificationReceiverHolder> receiver,
                                            std::shared_ptr<Callbacks> callbacks) {
    try {
        std::thread listener([made_in = sdk_core::fork_generation(), receiver = std::move(receiver),
                              callbacks = std::move(callbacks)]() mutable {
            event_listener_loop(made_in, std::move(receiver), std::move(callbacks));
        });
        name_thread(listener);
        listener.detach();
        return {};
    } catch (const std::system_error& e) {
        return sdk_core::fail(sdk_core::Error::message(std::string("spawn event thread: ") + e.what()));
    }
}

}  // namespace pymod
