// callbacks.cpp
#include "python/callbacks.hpp"

#include <structmember.h>

#include <cstddef>
#include <string_view>
#include <type_traits>
#include <utility>

#include "python/entry.hpp"

namespace pymod {
namespace {

// Whether the object a weak reference refers to is still there, without a reference of our own
// (none may be taken while that object is being deallocated). Deprecated from 3.13 in favour of
// PyWeakref_GetRef, which the 3.10 limited API lacks; it stays in the stable ABI.
bool refers_to_an_object(PyObject* weak) noexcept {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    PyObject* object = PyWeakref_GetObject(weak);
#pragma GCC diagnostic pop
    return object != nullptr && object != Py_None;
}

// The collector's own get_stats, found in the gc module's table of functions at the first
// handle and called through its C function directly: what the program binds to gc.get_stats is
// never called, and no call passes the interpreter's recursion check, so a collection that
// runs at the recursion limit is counted too. Guarded by the interpreter lock; kept for the
// process.
PyMethodDef* g_get_stats = nullptr;
PyObject* g_gc_module = nullptr;

bool prepare_collection_counts() noexcept {
    if (g_get_stats != nullptr) return true;
    Ref gc = Ref::steal(PyImport_ImportModule("gc"));
    if (!gc) return false;
    PyModuleDef* definition = PyModule_Check(gc.get()) ? PyModule_GetDef(gc.get()) : nullptr;
    for (PyMethodDef* function = definition != nullptr ? definition->m_methods : nullptr;
         function != nullptr && function->ml_name != nullptr; ++function) {
        if (std::string_view(function->ml_name) == "get_stats" && (function->ml_flags & METH_NOARGS) != 0) {
            g_gc_module = gc.release();
            g_get_stats = function;
            return true;
        }
    }
    PyErr_SetString(PyExc_RuntimeError, "the gc module has no get_stats of its own");
    return false;
}

// How many collections have ended, every generation's together. A collection's count moves once
// it has run its finalizers and freed what it found, before the program's gc.callbacks hear of
// its end. Needs the interpreter lock; may allocate, and so run the collector. An exception set
// before stays set; none is left otherwise. Unknown only when the counts cannot be had (out of
// memory).
std::optional<std::uint64_t> collections_ended() noexcept {
    if (g_get_stats == nullptr) return std::nullopt;
    const PendingErrorKept kept;
    Ref stats = Ref::steal(g_get_stats->ml_meth(g_gc_module, nullptr));
    const Py_ssize_t generations = stats ? PyList_Size(stats.get()) : -1;
    if (generations < 0) return std::nullopt;
    std::uint64_t total = 0;
    for (Py_ssize_t i = 0; i < generations; ++i) {
        PyObject* generation = PyList_GetItem(stats.get(), i);  // borrowed
        PyObject* count = generation != nullptr ? PyDict_GetItemString(generation, "collections") : nullptr;
        if (count == nullptr) return std::nullopt;
        const unsigned long long number = PyLong_AsUnsignedLongLong(count);
        if (PyErr_Occurred() != nullptr) return std::nullopt;
        total += number;
    }
    return total;
}

}  // namespace

Ref Callbacks::replace(Slot slot, Ref callback) {
    if (callback.get() == Py_None) callback = Ref();
    std::lock_guard lock(mutex_);
    std::swap(slots_[static_cast<std::size_t>(slot)], callback);
    return callback;
}

bool Callbacks::is_open_locked() const noexcept {
    if (closed_) return false;
    return orphaned_ || (!found_ && handle_ != nullptr && refers_to_an_object(watch_.get()));
}

Ref Callbacks::get(Slot slot) {
    std::unique_lock lock(mutex_);
    if (found_) {
        lock.unlock();
        settle_finding();
        lock.lock();
    }
    if (!is_open_locked()) return {};
    return slots_[static_cast<std::size_t>(slot)].share();
}

void Callbacks::abandon() noexcept {
    std::lock_guard lock(mutex_);
    for (Ref& slot : slots_) (void)slot.release();
    (void)watch_.release();
}

bool Callbacks::has_live_handle_locked() const noexcept {
    return handle_ != nullptr && !closed_ && refers_to_an_object(watch_.get());
}

bool Callbacks::attach(const void* handle, Ref& watch, Released& emptied) {
    std::lock_guard lock(mutex_);
    if (has_live_handle_locked()) return false;
    std::swap(slots_, emptied);
    handle_ = handle;
    std::swap(watch_, watch);  // the previous watch goes back to the caller, released unlocked
    return true;
}

bool Callbacks::is_live_handle(const void* handle) const {
    std::lock_guard lock(mutex_);
    return handle != nullptr && handle == handle_ && has_live_handle_locked();
}

int Callbacks::traverse(const void* handle, visitproc visit, void* arg) const {
    std::lock_guard lock(mutex_);
    if (handle == nullptr || handle != handle_) return 0;
    for (const Ref& slot : slots_) Py_VISIT(slot.get());
    return 0;
}

Callbacks::Released Callbacks::empty_for(const void* handle) {
    Released taken;
    std::lock_guard lock(mutex_);
    if (handle != nullptr && handle == handle_) std::swap(slots_, taken);
    return taken;
}

Ref Callbacks::forget(const void* handle) {
    std::lock_guard lock(mutex_);
    if (handle == nullptr || handle != handle_) return {};
    handle_ = nullptr;
    return std::move(watch_);
}

bool Callbacks::watch_cleared(PyObject* watch) {
    {
        std::lock_guard lock(mutex_);
        // Anyone may call the callback; only a cleared watch of the table's own tells.
        if (watch == nullptr || watch != watch_.get() || refers_to_an_object(watch)) return false;
    }
    // Counted unlocked: asking may allocate. The finding's collection is running, and no other
    // starts before it ends, so the count is the one from before it.
    const std::optional<std::uint64_t> ended = collections_ended();
    std::lock_guard lock(mutex_);
    if (watch != watch_.get()) return false;  // a fresh handle came meanwhile
    found_ = true;
    found_at_ = ended;
    return true;
}

void Callbacks::settle_finding() {
    {
        std::lock_guard lock(mutex_);
        if (!found_) return;
    }
    // Asked unlocked: asking may allocate, and so run the collector, whose traverse locks.
    const std::optional<std::uint64_t> ended = collections_ended();
    if (!ended) return;
    std::lock_guard lock(mutex_);
    if (!found_) return;
    if (!found_at_) {
        found_at_ = *ended;  // the finding could not count: over at the first end from now on
    } else if (*ended > *found_at_) {
        found_ = false;  // the count moves as a collection ends, and collections do not nest
    }
}

Callbacks::Released Callbacks::release_owner() {
    settle_finding();
    Released taken;
    Ref watch;  // released after the mutex is let go
    std::lock_guard lock(mutex_);
    if (found_ || closed_) {
        std::swap(slots_, taken);
        closed_ = true;
    } else {
        orphaned_ = true;  // dropped, not collected: the callbacks stay where the listener finds them
    }
    handle_ = nullptr;
    std::swap(watch_, watch);
    return taken;
}

Callbacks::Released Callbacks::close() {
    Released taken;
    Ref watch;
    std::lock_guard lock(mutex_);
    std::swap(slots_, taken);
    closed_ = true;
    handle_ = nullptr;
    std::swap(watch_, watch);
    return taken;
}

CallbackTableHold::~CallbackTableHold() {
    if (!table_) return;  // moved from
    try {
        // Released here, once the table's mutex is let go: a release may run any Python code.
        Callbacks::Released released = table_->release_owner();
    } catch (...) {
        // A lock that fails leaves the table as it is.
    }
}

namespace {

using py_model::CallbackHandle;

static_assert(std::is_standard_layout_v<Instance<CallbackHandle>>, "the weak reference list needs a fixed offset");

constexpr const char* kTableCapsule = "zelvo_qiv.callback_table";

void free_table_reference(PyObject* capsule) noexcept {
    delete static_cast<std::weak_ptr<Callbacks>*>(PyCapsule_GetPointer(capsule, kTableCapsule));
    PyErr_Clear();
}

// The callback of a table's weak reference to its handle. The collector calls it, once it has
// cleared the reference and before any finalizer runs, when it has found the handle unreachable.
// Having a callback also makes the collector clear the reference that early on every Python
// version. Python code can reach it too (weakref.getweakrefs): it holds the table weakly and acts
// only on the table's own cleared watch.
PyObject* on_watch_cleared(PyObject* capsule, PyObject* watch) noexcept {
    try {
        auto* reference = static_cast<std::weak_ptr<Callbacks>*>(PyCapsule_GetPointer(capsule, kTableCapsule));
        if (reference != nullptr) {
            if (std::shared_ptr<Callbacks> table = reference->lock()) (void)table->watch_cleared(watch);
        }
    } catch (...) {
    }
    PyErr_Clear();
    Py_RETURN_NONE;
}

PyMethodDef kOnWatchClearedDef = {"_callback_handle_gone", &on_watch_cleared, METH_O, nullptr};

// A weak reference to `handle` whose callback tells `table`; null with an error set on failure.
Ref new_watch(PyObject* handle, const std::shared_ptr<Callbacks>& table) {
    auto reference = std::make_unique<std::weak_ptr<Callbacks>>(table);
    Ref capsule = Ref::steal(PyCapsule_New(reference.get(), kTableCapsule, &free_table_reference));
    if (!capsule) return {};
    (void)reference.release();
    Ref callback = Ref::steal(PyCFunction_NewEx(&kOnWatchClearedDef, capsule.get(), nullptr));
    if (!callback) return {};
    return Ref::steal(PyWeakref_NewRef(handle, callback.get()));
}

// The deallocation slot. The table forgets the handle first, its watch with it, so that no
// callback of the table's is called as the weak references go.
void handle_dealloc(PyObject* self) noexcept {
    PyTypeObject* type = Py_TYPE(self);
    PyObject_GC_UnTrack(self);
    CallbackHandle& handle = instance_of<CallbackHandle>(self)->value;
    try {
        if (handle.table) Ref watch = handle.table->forget(&handle);
    } catch (...) {
        // A lock that fails leaves the table as it is.
    }
    if (handle.weak_references != nullptr) PyObject_ClearWeakRefs(self);
    std::destroy_at(&handle);
    auto free_memory = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
    free_memory(self);
    Py_DECREF(reinterpret_cast<PyObject*>(type));
}

PyMemberDef kHandleMembers[] = {
    {"__weaklistoffset__", T_PYSSIZET,
     static_cast<Py_ssize_t>(offsetof(Instance<CallbackHandle>, value) + offsetof(CallbackHandle, weak_references)),
     READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

const PyType_Slot kHandleSlots[] = {
    {Py_tp_members, kHandleMembers},
    {Py_tp_traverse, reinterpret_cast<void*>(&traverse_slot<CallbackHandle>)},
    {Py_tp_clear, reinterpret_cast<void*>(&clear_slot<CallbackHandle>)},
    {Py_tp_finalize, reinterpret_cast<void*>(&finalize_slot<CallbackHandle>)},
};

// Neither subclassable nor changeable: its finalizer is always the one that runs.
const ClassSpec kHandleClass{
    .name = "CallbackHandle",
    .basic_size = sizeof(Instance<CallbackHandle>),
    .immutable = true,
    .slots = kHandleSlots,
    .dealloc = &handle_dealloc,
};

}  // namespace

int Collected<CallbackHandle>::traverse(const CallbackHandle& handle, visitproc visit, void* arg) {
    if (!handle.table) return 0;
    return handle.table->traverse(&handle, visit, arg);
}

void Collected<CallbackHandle>::clear(CallbackHandle& handle) {
    if (!handle.table) return;
    // Released once the table's mutex is let go: a release may run any Python code.
    Callbacks::Released released = handle.table->empty_for(&handle);
}

const ClassSpec& BoundClass<CallbackHandle>::spec() noexcept { return kHandleClass; }

AttachedHandle attach_new_handle(const std::shared_ptr<Callbacks>& table) {
    if (!prepare_collection_counts()) {
        ensure_error_set();
        return {};
    }
    Ref handle = new_python_object(CallbackHandle{.table = table});
    if (!handle) return {};
    Ref watch = new_watch(handle.get(), table);
    if (!watch) return {};  // the handle, never attached, goes as it came
    const void* identity = &instance_of<CallbackHandle>(handle.get())->value;
    AttachedHandle attached;
    if (!table->attach(identity, watch, attached.emptied)) {
        attached.refused = true;  // the handle, never attached, goes as it came
        return attached;
    }
    attached.handle = std::move(handle);
    return attached;
}

bool is_live_handle(PyObject* handle) noexcept {
    if (handle == nullptr) return false;
    const CallbackHandle& value = instance_of<CallbackHandle>(handle)->value;
    try {
        return value.table && value.table->is_live_handle(&value);
    } catch (...) {
        return false;
    }
}

}  // namespace pymod
