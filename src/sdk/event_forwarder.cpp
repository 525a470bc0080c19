// event_forwarder.cpp
#include "sdk/event_forwarder.hpp"

#include <system_error>
#include <thread>
#include <utility>

namespace sdk_core {

void forward_events(Sender<gateway::Notification> notify, std::shared_ptr<EventReceiverHolder> events,
                    std::shared_ptr<std::atomic<bool>> is_login) noexcept {
    try {
        while (true) {
            std::optional<records::Event> event;
            {
                std::lock_guard lock(events->mutex);
                event = events->receiver.recv();
            }
            if (!event) return;  // every sender is gone
            switch (event->kind()) {
            case records::Event::Kind::Error:
                continue;
            case records::Event::Kind::Disconnect:
                is_login->exchange(false);
                break;
            case records::Event::Kind::LoggedIn:
            case records::Event::Kind::Connected:
            case records::Event::Kind::ManualDisconnect:
            case records::Event::Kind::PongMissed:
            case records::Event::Kind::Message:
            case records::Event::Kind::UserDefTooLong:
                break;
            }
            // A closed notification channel only means nobody listens any more: drop and go on.
            (void)notify.send(gateway::Notification{gateway::Notification::Event{std::move(*event)}});
        }
    } catch (...) {
        // Only allocation can fail here; the thread ends rather than take the process down.
    }
}

Result<void> launch_detached_thread(std::function<void()> body) {
    try {
        std::thread(std::move(body)).detach();
        return {};
    } catch (const std::system_error& e) {
        return fail(Error::message(std::string("cannot start the event forwarding thread: ") + e.what()));
    }
}

}  // namespace sdk_core
