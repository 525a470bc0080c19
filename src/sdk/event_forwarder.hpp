// event_forwarder.hpp
//
// The SDK object's event forwarding: one thread per SDK object moves its events (from the
// operations, the connector and the connector's message loop) to the caller's notification
// channel, in the order they were sent. Error events are dropped; a Disconnect event clears the
// login flag before it is passed on, so whoever sees the Disconnect already sees the flag
// false. The thread ends once no sender of the event channel is left, after passing on every
// event sent before.
//
// Thread safety: `forward_events` runs on its own thread; the holder's mutex is taken only by
// that thread, around one wait for one event. The login flag is an atomic shared with the SDK
// object and the connector.
// Locking: the receiver mutex is innermost and is never held while sending a notification.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "core/channel.hpp"
#include "core/result.hpp"
#include "gateway/notification.hpp"
#include "records/events.hpp"

namespace sdk_core {

// The receiving end of the SDK event channel, shared with the forwarding thread.
struct EventReceiverHolder {
    explicit EventReceiverHolder(Receiver<records::Event> rx) : receiver(std::move(rx)) {}

    std::mutex mutex;  // guards receiver
    Receiver<records::Event> receiver;
};

// The forwarding loop; returns when the event channel has no sender left. Never throws.
void forward_events(Sender<gateway::Notification> notify, std::shared_ptr<EventReceiverHolder> events,
                    std::shared_ptr<std::atomic<bool>> is_login) noexcept;

// Runs a body on a new detached thread, or fails with the reason the thread could not start.
using ThreadLauncher = std::function<Result<void>(std::function<void()> body)>;

// The launcher the SDK object uses: a detached std::thread.
[[nodiscard]] Result<void> launch_detached_thread(std::function<void()> body);

}  // namespace sdk_core
