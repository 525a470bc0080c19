// callbacks.cpp
#include "python/callbacks.hpp"

#include <structmember.h>

#include <cstddef>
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

}  // namespace

Ref Callbacks::replace(Slot slot, Ref callback) {
    if (callback.get() == Py_None) callback = Ref();
    std::lock_guard lock(mutex_);
    std::swap(slots_[static_cast<std::size_t>(slot)], callback);
    return callback;
}

bool Callbacks::is_open_locked() const noexcept {
    return orphaned_ || (handle_ != nullptr && refers_to_an_object(watch_.get()));
}

Ref Callbacks::get(Slot slot) const {
    std::lock_guard lock(mutex_);
    if (!is_open_locked()) return {};
    return slots_[static_cast<std::size_t>(slot)].share();
}

bool Callbacks::is_open() const {
    std::lock_guard lock(mutex_);
    return is_open_locked();
}

void Callbacks::abandon() noexcept {
    std::lock_guard lock(mutex_);
    for (Ref& slot : slots_) (void)slot.release();
    (void)watch_.release();
}

Callbacks::Released Callbacks::attach(const void* handle, Ref watch) {
    Released taken;
    std::lock_guard lock(mutex_);
    std::swap(slots_, taken);
    handle_ = handle;
    std::swap(watch_, watch);  // the previous watch goes with this call's locals, unlocked
    watch_cleared_ = false;
    orphaned_ = false;
    return taken;
}

void Callbacks::watch_cleared(PyObject* watch) {
    std::lock_guard lock(mutex_);
    if (watch == watch_.get()) watch_cleared_ = true;
}

bool Callbacks::is_live_handle(const void* handle) const {
    std::lock_guard lock(mutex_);
    return handle != nullptr && handle == handle_ && is_open_locked();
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

Callbacks::Released Callbacks::release_handle(const void* handle) {
    Released taken;
    std::lock_guard lock(mutex_);
    if (handle == nullptr || handle != handle_) return taken;
    // Dropped, not found by the collector: the callbacks stay where the listener finds them.
    orphaned_ = !watch_cleared_;
    if (!orphaned_) std::swap(slots_, taken);
    handle_ = nullptr;
    return taken;
}

Callbacks::Released Callbacks::close() {
    Released taken;
    std::lock_guard lock(mutex_);
    std::swap(slots_, taken);
    handle_ = nullptr;
    orphaned_ = false;
    return taken;
}

namespace {

using py_model::CallbackHandle;

static_assert(std::is_standard_layout_v<Instance<CallbackHandle>>, "the weak reference list needs a fixed offset");

constexpr const char* kTableCapsule = "zelvo_qiv.callback_table";

// The callback of a table's weak reference to its handle, bound to the table. The collector calls
// it (after it has cleared the reference, before any finalizer runs) when it has found the handle
// unreachable; a handle dropped by reference count calls it from its deallocation, once the
// table has learnt of the drop. Having a callback also makes the collector clear the reference
// before any finalizer runs, on every Python version.
PyObject* on_watch_cleared(PyObject* capsule, PyObject* watch) noexcept {
    try {
        if (auto* table = static_cast<Callbacks*>(PyCapsule_GetPointer(capsule, kTableCapsule))) {
            table->watch_cleared(watch);
        }
    } catch (...) {
    }
    PyErr_Clear();
    Py_RETURN_NONE;
}

PyMethodDef kOnWatchClearedDef = {"_callback_handle_gone", &on_watch_cleared, METH_O, nullptr};

// A weak reference to `handle` whose callback tells `table`; null with an error set on failure.
// The table owns the reference, which owns the callback: the callback never outlives the table.
Ref new_watch(PyObject* handle, Callbacks& table) {
    Ref capsule = Ref::steal(PyCapsule_New(&table, kTableCapsule, nullptr));
    if (!capsule) return {};
    Ref callback = Ref::steal(PyCFunction_NewEx(&kOnWatchClearedDef, capsule.get(), nullptr));
    if (!callback) return {};
    return Ref::steal(PyWeakref_NewRef(handle, callback.get()));
}

// The deallocation slot. The table learns of it before the weak references are cleared, so it
// tells a handle dropped by reference count from one the collector found (whose watch it was
// told of then).
void handle_dealloc(PyObject* self) noexcept {
    PyTypeObject* type = Py_TYPE(self);
    PyObject_GC_UnTrack(self);
    CallbackHandle& handle = instance_of<CallbackHandle>(self)->value;
    Callbacks::Released released;
    try {
        if (handle.table) released = handle.table->release_handle(&handle);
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

// Not subclassable: its finalizer is always the one that runs.
const ClassSpec kHandleClass{
    .name = "CallbackHandle",
    .basic_size = sizeof(Instance<CallbackHandle>),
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
    Ref handle = new_python_object(CallbackHandle{.table = table});
    if (!handle) return {};
    Ref watch = new_watch(handle.get(), *table);
    if (!watch) return {};  // the handle, never attached, goes as it came
    const void* identity = &instance_of<CallbackHandle>(handle.get())->value;
    Callbacks::Released emptied = table->attach(identity, std::move(watch));
    return {std::move(handle), std::move(emptied)};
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
