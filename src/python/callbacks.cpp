// callbacks.cpp
#include "python/callbacks.hpp"

#include <structmember.h>

#include <cstddef>
#include <type_traits>
#include <utility>
#include <vector>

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
    if (closed_) return false;
    return orphaned_ || (!found_ && handle_ != nullptr && refers_to_an_object(watch_.get()));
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
    return taken;
}

bool Callbacks::is_live_handle(const void* handle) const {
    std::lock_guard lock(mutex_);
    return handle != nullptr && handle == handle_ && !closed_ && refers_to_an_object(watch_.get());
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
    std::lock_guard lock(mutex_);
    // Anyone may call the callback; only a cleared watch of the table's own tells.
    if (watch == nullptr || watch != watch_.get() || refers_to_an_object(watch)) return false;
    found_ = true;
    return true;
}

void Callbacks::collection_over() {
    std::lock_guard lock(mutex_);
    found_ = false;
}

Callbacks::Released Callbacks::release_owner() {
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

// The tables whose handle the current collection found, and the hook that tells them when it is
// over: put in gc.callbacks only from a finding to the end of that collection. Guarded by the
// interpreter lock; made once and kept for the process.
std::vector<std::weak_ptr<Callbacks>>* g_found_tables = nullptr;
PyObject* g_gc_callbacks = nullptr;  // gc.callbacks
PyObject* g_collection_hook = nullptr;

PyObject* on_collection_phase(PyObject*, PyObject* args) noexcept {
    PyObject* phase = nullptr;
    PyObject* info = nullptr;
    if (PyArg_UnpackTuple(args, "collection_phase", 2, 2, &phase, &info) == 0 || !PyUnicode_Check(phase) ||
        PyUnicode_CompareWithASCIIString(phase, "stop") != 0) {
        PyErr_Clear();
        Py_RETURN_NONE;
    }
    try {
        std::vector<std::weak_ptr<Callbacks>> found;
        if (g_found_tables != nullptr) std::swap(found, *g_found_tables);
        for (const std::weak_ptr<Callbacks>& reference : found) {
            if (std::shared_ptr<Callbacks> table = reference.lock()) table->collection_over();
        }
    } catch (...) {
    }
    // Taken out again where that moves no other hook: while the list is being called through,
    // only the last entry may go.
    const Py_ssize_t count = PyList_Size(g_gc_callbacks);
    if (count > 0 && PyList_GetItem(g_gc_callbacks, count - 1) == g_collection_hook) {
        (void)PyList_SetSlice(g_gc_callbacks, count - 1, count, nullptr);
    }
    PyErr_Clear();
    Py_RETURN_NONE;
}

PyMethodDef kCollectionPhaseDef = {"_callback_tables_collection_phase", &on_collection_phase, METH_VARARGS, nullptr};

// Made outside any collection, at the first handle: the lookups import.
bool prepare_collection_hook() noexcept {
    if (g_collection_hook != nullptr) return true;
    Ref gc = Ref::steal(PyImport_ImportModule("gc"));
    if (!gc) return false;
    Ref callbacks = Ref::steal(PyObject_GetAttrString(gc.get(), "callbacks"));
    Ref hook = Ref::steal(PyCFunction_NewEx(&kCollectionPhaseDef, nullptr, nullptr));
    if (!callbacks || !hook || !PyList_Check(callbacks.get())) return false;
    try {
        g_found_tables = new std::vector<std::weak_ptr<Callbacks>>();
    } catch (...) {
        return false;
    }
    g_gc_callbacks = callbacks.release();
    g_collection_hook = hook.release();
    return true;
}

// The collection running now found the handle of `table`.
void note_found(const std::shared_ptr<Callbacks>& table) noexcept {
    if (g_found_tables == nullptr) return;
    try {
        g_found_tables->push_back(table);
    } catch (...) {
        table->collection_over();  // untracked: it would never open again
        return;
    }
    if (PySequence_Contains(g_gc_callbacks, g_collection_hook) == 0) (void)PyList_Append(g_gc_callbacks, g_collection_hook);
    PyErr_Clear();
}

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
            if (std::shared_ptr<Callbacks> table = reference->lock(); table && table->watch_cleared(watch)) {
                note_found(table);
            }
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
    if (!prepare_collection_hook()) {
        ensure_error_set();
        return {};
    }
    Ref handle = new_python_object(CallbackHandle{.table = table});
    if (!handle) return {};
    Ref watch = new_watch(handle.get(), table);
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
