// callbacks.hpp
//
// The callback table of a CoreSDK, which its listener thread (listener.hpp) shares, and the
// table's handle: a small Python object of its own that the CoreSDK holds and that stands for the
// table before the cycle collector.
//
// A program's callbacks often refer back to the CoreSDK (its own bound methods, a lambda over
// the object that owns it), so the collector must see the references the table holds; but the
// listener may call them from another thread at any moment, even after the CoreSDK is gone,
// while a Stock or Accounting keeps the connection. The handle settles both:
// - its traverse reports the table's callbacks, so a cycle through them is collected;
// - the table keeps a weak reference with a callback to it. The collector clears such a weak
//   reference to everything it found unreachable before it runs any Python code, and then
//   calls the callback: from the clearing on, the table is closed, and it stays closed until
//   that collection is over, even for callbacks a finalizer sets meanwhile (through a fresh
//   handle, below). So the listener calls nothing of a CoreSDK the collector found, not even
//   while finalizers run (a subclass's __del__ among them). The collector's own counts (the gc
//   module's get_stats) tell when the collection is over, asked when the table is next used:
//   nothing the program owns or may rebind (gc.callbacks, gc.get_stats) takes part;
// - its finalizer empties the table before the collector clears anything. Its class can be
//   neither subclassed nor changed, so no __del__ stands in the finalizer's place;
// - when the CoreSDK goes, its hold on the table (CallbackTableHold) decides: found by the
//   collector in a collection not yet over, or cleared by it, the table is emptied and closed
//   for good; dropped by reference count, the table stays open and the listener goes on calling
//   the callbacks for as long as it runs.
// A CoreSDK whose handle the collector found and that a finalizer brought back to life takes a
// fresh handle, and an empty table, at its next set_on_*; its callbacks run once the collection
// is over.
//
// Thread safety: everything here needs the interpreter lock, but for `abandon`. The table's
// mutex guards its state; it sits after the interpreter lock and its holders never wait for
// that lock, allocate Python objects or run Python code (released references are handed back to
// the caller; the collector's counts are asked with the mutex let go), so the collector may take
// it on any thread, the listener included.
#pragma once

#include <Python.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "python/class_spec.hpp"
#include "python/py_ref.hpp"

namespace pymod {

class Callbacks {
public:
    enum class Slot : std::size_t { Order, OrderChanged, Filled, Event };
    using Released = std::array<Ref, 4>;  // references let go of, for the caller to release

    // Stores `callback` in the slot (None or null empties it) and returns what the slot held.
    [[nodiscard]] Ref replace(Slot slot, Ref callback);
    // A new reference to the object in the slot; empty when the slot is empty or the table is
    // closed.
    [[nodiscard]] Ref get(Slot slot);
    // Lets go of everything held without releasing it (no interpreter lock needed): for a table
    // outliving the interpreter.
    void abandon() noexcept;

    // The handle's side (below). `handle` is the identity of a handle's value.
    // Makes it the table's handle, watched through `watch` (a weak reference to its object),
    // and empties the slots; unless the table has a live handle already (a finalizer that ran
    // while the new handle was made set a callback through one): then nothing changes, and
    // false.
    [[nodiscard]] bool attach(const void* handle, Ref& watch, Released& emptied);
    // Whether `handle` is the table's handle and its watch is alive.
    [[nodiscard]] bool is_live_handle(const void* handle) const;
    // For the cycle collector: visits each stored object while `handle` is the table's handle.
    [[nodiscard]] int traverse(const void* handle, visitproc visit, void* arg) const;
    // The collector found `handle`: empties the slots if it is the table's handle.
    [[nodiscard]] Released empty_for(const void* handle);
    // `handle` is deallocated: the table forgets it, and hands back the watch for release.
    [[nodiscard]] Ref forget(const void* handle);
    // The weak reference's callback. When `watch` is the table's own, and cleared, the collector
    // found the handle: the table stays closed until the collection running now is over.
    // Whether it was.
    [[nodiscard]] bool watch_cleared(PyObject* watch);

    // The owner's side: the CoreSDK goes (release_owner), or the collector clears it (close).
    [[nodiscard]] Released release_owner();
    [[nodiscard]] Released close();

private:
    bool is_open_locked() const noexcept;
    bool has_live_handle_locked() const noexcept;
    // Ends the finding once the collector's counts show its collection over. Takes the mutex
    // itself; call it unlocked.
    void settle_finding();

    mutable std::mutex mutex_;  // guards everything below; after the interpreter lock
    Released slots_;
    const void* handle_ = nullptr;  // the attached handle's value, compared only
    Ref watch_;                     // a weak reference to the attached handle's object
    bool found_ = false;            // the collector found a handle; its collection is not over
    // The collections ended before the finding's; unknown when they could not be counted then.
    std::optional<std::uint64_t> found_at_;
    bool orphaned_ = false;         // the CoreSDK was dropped by reference count: open for good
    bool closed_ = false;           // the CoreSDK went after the collector found it: closed for good
};

// A CoreSDK's hold on its table, which decides what becomes of the callbacks when it goes.
class CallbackTableHold {
public:
    explicit CallbackTableHold(std::shared_ptr<Callbacks> table) noexcept : table_(std::move(table)) {}
    CallbackTableHold(CallbackTableHold&&) noexcept = default;
    CallbackTableHold& operator=(CallbackTableHold&&) = delete;
    ~CallbackTableHold();

    Callbacks* operator->() const noexcept { return table_.get(); }
    const std::shared_ptr<Callbacks>& table() const noexcept { return table_; }

private:
    std::shared_ptr<Callbacks> table_;
};

namespace py_model {

// The value of a handle. Its object supports weak references (the table's watch); the weak
// reference list sits first, where the class's type says.
struct CallbackHandle {
    PyObject* weak_references = nullptr;
    std::shared_ptr<Callbacks> table;
};

}  // namespace py_model

template <>
struct Collected<py_model::CallbackHandle> {
    static constexpr bool shared_with_another_thread = true;
    static int traverse(const py_model::CallbackHandle& handle, visitproc visit, void* arg);
    static void clear(py_model::CallbackHandle& handle);
};

template <>
struct BoundClass<py_model::CallbackHandle> {
    static constexpr std::string_view name = "CallbackHandle";
    static constexpr Kind kind = Kind::Record;  // no parameter takes it
    static const ClassSpec& spec() noexcept;
};

// A new handle attached to `table`, and what the table held before, for the caller to release
// once the handle is in place (a release may run Python code that sets a callback). The handle
// is null, with a Python exception set, on failure; the table is then left as it was. Making
// the handle may run finalizers; should one of them attach a handle meanwhile (it set a
// callback), that one stays: the handle is null, `refused` is set, and no exception is.
struct AttachedHandle {
    Ref handle;
    Callbacks::Released emptied;
    bool refused = false;
};
[[nodiscard]] AttachedHandle attach_new_handle(const std::shared_ptr<Callbacks>& table);

// Whether `handle` (a CoreSDK's handle object, or null) is its table's live handle.
[[nodiscard]] bool is_live_handle(PyObject* handle) noexcept;

}  // namespace pymod
