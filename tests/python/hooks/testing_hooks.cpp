// testing_hooks.cpp
//
// The hidden submodule _zelvo_qiv._testing, built into test builds only: entry points that let
// the Python tests reach binding-layer behaviour no public callable shows yet (argument kinds,
// borrow conflicts, setters, objects made by the module).
//
// Thread safety: runs under the interpreter lock.
#include <Python.h>
#include <signal.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "python/arguments.hpp"
#include "python/class_spec.hpp"
#include "python/core_sdk.hpp"
#include "python/entry.hpp"
#include "python/interpreter_gate.hpp"
#include "python/py_model.hpp"
#include "python/py_ref.hpp"

namespace pymod {

// Entry points of the record classes (record_hooks.cpp).
bool add_record_hooks(PyObject* testing_module);

namespace testing {

// A bound record with writable attributes; counts its live values.
struct Sample {
    static inline std::atomic<long> live{0};
    std::string label;
    std::int32_t count = 0;
    double ratio = 0;
    bool flag = false;

    explicit Sample(std::string text) : label(std::move(text)) { ++live; }
    Sample(const Sample& o) : label(o.label), count(o.count), ratio(o.ratio), flag(o.flag) { ++live; }
    Sample(Sample&& o) noexcept : label(std::move(o.label)), count(o.count), ratio(o.ratio), flag(o.flag) { ++live; }
    Sample& operator=(const Sample&) = default;
    ~Sample() { --live; }
};

}  // namespace testing

template <>
struct BoundClass<testing::Sample> {
    static constexpr std::string_view name = "Sample";
    static constexpr Kind kind = Kind::Record;
    static const ClassSpec& spec() noexcept;
};

namespace testing {
namespace {

Ref to_str(const std::string& text) {
    return Ref::steal(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

PyObject* get_label(PyObject* self, void*) {
    SharedBorrow<Sample> borrow(self);
    return borrow ? to_str(borrow->label).release() : nullptr;
}
PyObject* get_count(PyObject* self, void*) {
    SharedBorrow<Sample> borrow(self);
    return borrow ? PyLong_FromLong(borrow->count) : nullptr;
}
PyObject* get_ratio(PyObject* self, void*) {
    SharedBorrow<Sample> borrow(self);
    return borrow ? PyFloat_FromDouble(borrow->ratio) : nullptr;
}
PyObject* get_flag(PyObject* self, void*) {
    SharedBorrow<Sample> borrow(self);
    return borrow ? PyBool_FromLong(borrow->flag) : nullptr;
}

// A setter reads its new value first, then takes the exclusive borrow.
template <class V, std::optional<V> (*Read)(PyObject*), V Sample::*Field>
int set_field(PyObject* self, PyObject* value, void*) {
    if (!value) {
        raise(BindingError::CannotDelete);
        return -1;
    }
    std::optional<V> read = Read(value);
    if (!read) return -1;
    ExclusiveBorrow<Sample> borrow(self);
    if (!borrow) return -1;
    borrow.value().*Field = std::move(*read);
    return 0;
}

constexpr AttributeSpec kSampleAttributes[] = {
    {"label", entry<&get_label>},
    {"label", nullptr, entry<&set_field<std::string, &read_text, &Sample::label>>},
    {"count", entry<&get_count>, entry<&set_field<std::int32_t, &read_int32, &Sample::count>>},
    {"ratio", entry<&get_ratio>, entry<&set_field<double, &read_float, &Sample::ratio>>},
    {"flag", entry<&get_flag>, entry<&set_field<bool, &read_flag, &Sample::flag>>},
};

const ClassSpec kSampleClass{
    .name = "Sample",
    .basic_size = sizeof(Instance<Sample>),
    .attributes = kSampleAttributes,
    .dealloc = &dealloc<Sample>,
};

// A class whose class attribute cannot be made on the first two attempts.
struct Flaky {
    int unused = 0;
};

}  // namespace
}  // namespace testing

template <>
struct BoundClass<testing::Flaky> {
    static constexpr std::string_view name = "Flaky";
    static constexpr Kind kind = Kind::Record;
    static const ClassSpec& spec() noexcept;
};

namespace testing {
namespace {

int flaky_attempts = 0;

Ref make_flaky_member(std::size_t) {
    if (++flaky_attempts <= 2) {
        PyErr_SetString(PyExc_ValueError, "not yet");
        return {};
    }
    return Ref::steal(PyLong_FromLong(flaky_attempts));
}

constexpr ClassAttributeSpec kFlakyAttributes[] = {{"member", &make_flaky_member}};

const ClassSpec kFlakyClass{
    .name = "Flaky",
    .basic_size = sizeof(Instance<Flaky>),
    .class_attributes = kFlakyAttributes,
    .dealloc = &dealloc<Flaky>,
};

PyObject* make_flaky(PyObject*, PyObject*) { return new_python_object(Flaky{}).release(); }

// Parameter tables of the test entry points.
constexpr Parameter kMakeSampleParameters[] = {{"label", Kind::Text}};
constexpr Signature kMakeSample{"_testing", "make_sample", kMakeSampleParameters, 1};

constexpr Parameter kMakeAccountParameters[] = {
    {"name", Kind::Text}, {"branch_no", Kind::Text}, {"account", Kind::Text}, {"account_type", Kind::Text}};
constexpr Signature kMakeAccount{"_testing", "make_account", kMakeAccountParameters, 4};

constexpr Parameter kMakeResultParameters[] = {
    {"is_success", Kind::Flag}, {"data", Kind::Any}, {"message", Kind::OptionalText}};
constexpr Signature kMakeResult{"_testing", "make_result", kMakeResultParameters, 2};

constexpr Parameter kReadAccountParameters[] = {{"account", Kind::Account, "Account"}};
constexpr Signature kReadAccount{"_testing", "read_account", kReadAccountParameters, 1};

constexpr Parameter kReadSamplesParameters[] = {{"orders", Kind::Sequence, "Sample"}};
constexpr Signature kReadSamples{"_testing", "read_samples", kReadSamplesParameters, 1};

constexpr Parameter kReadPlainParameters[] = {
    {"record", Kind::Record, "Sample"}, {"text", Kind::Text},         {"quantity", Kind::Int64},
    {"unblock", Kind::OptionalFlag},    {"note", Kind::OptionalText}, {"callback", Kind::Any}};
constexpr Signature kReadPlain{"_testing", "read_plain", kReadPlainParameters, 3};

constexpr Parameter kHoldParameters[] = {{"sample", Kind::Record, "Sample"}, {"callback", Kind::Any}};
constexpr Signature kHoldExclusive{"_testing", "hold_exclusive", kHoldParameters, 2};
constexpr Signature kHoldShared{"_testing", "hold_shared", kHoldParameters, 2};

PyObject* make_sample(PyObject*, PyObject* args, PyObject* kwargs) {
    auto matched = Arguments<kMakeSample>::match(args, kwargs);
    if (!matched) return nullptr;
    auto label = matched->read<0, std::string>();
    if (!label) return nullptr;
    return new_python_object(Sample(std::move(*label))).release();
}

PyObject* make_account(PyObject*, PyObject* args, PyObject* kwargs) {
    auto matched = Arguments<kMakeAccount>::match(args, kwargs);
    if (!matched) return nullptr;
    auto name = matched->read<0, std::string>();
    if (!name) return nullptr;
    auto branch_no = matched->read<1, std::string>();
    if (!branch_no) return nullptr;
    auto account = matched->read<2, std::string>();
    if (!account) return nullptr;
    auto account_type = matched->read<3, std::string>();
    if (!account_type) return nullptr;
    return new_python_object(sdk_core::records::Account{
        .branch_no = *branch_no, .account = *account, .account_type = *account_type, .name = *name}).release();
}

PyObject* make_result(PyObject*, PyObject* args, PyObject* kwargs) {
    auto matched = Arguments<kMakeResult>::match(args, kwargs);
    if (!matched) return nullptr;
    auto is_success = matched->read<0, bool>();
    if (!is_success) return nullptr;
    auto data = matched->read<1, Ref>();
    if (!data) return nullptr;
    auto message = matched->read<2, std::optional<std::string>>();
    if (!message) return nullptr;
    if (*is_success) return return_to_python(py_model::CustomReturn::success(std::move(*data))).release();
    return return_to_python(py_model::CustomReturn::failure(message->value_or(""))).release();
}

PyObject* read_account(PyObject*, PyObject* args, PyObject* kwargs) {
    auto matched = Arguments<kReadAccount>::match(args, kwargs);
    if (!matched) return nullptr;
    auto account = matched->read<0, sdk_core::records::Account>();
    if (!account) return nullptr;
    return Py_BuildValue("(ssss)", account->name.c_str(), account->branch_no.c_str(), account->account.c_str(),
                         account->account_type.c_str());
}

PyObject* read_samples(PyObject*, PyObject* args, PyObject* kwargs) {
    auto matched = Arguments<kReadSamples>::match(args, kwargs);
    if (!matched) return nullptr;
    auto samples = matched->read<0, std::vector<Sample>>();
    if (!samples) return nullptr;
    Ref list = Ref::steal(PyList_New(0));
    if (!list) return nullptr;
    for (const Sample& sample : *samples) {
        Ref label = to_str(sample.label);
        if (!label || PyList_Append(list.get(), label.get()) < 0) return nullptr;
    }
    return list.release();
}

// Returns (record label, text, quantity, unblock, note, callback).
PyObject* read_plain(PyObject*, PyObject* args, PyObject* kwargs) {
    auto matched = Arguments<kReadPlain>::match(args, kwargs);
    if (!matched) return nullptr;
    auto record = matched->read<0, Sample>();
    if (!record) return nullptr;
    auto text = matched->read<1, std::string>();
    if (!text) return nullptr;
    auto quantity = matched->read<2, std::int64_t>();
    if (!quantity) return nullptr;
    auto unblock = matched->read<3, bool>();
    if (!unblock) return nullptr;
    auto note = matched->read<4, std::optional<std::string>>();
    if (!note) return nullptr;
    auto callback = matched->read<5, Ref>();
    if (!callback) return nullptr;
    Ref note_object = *note ? to_str(**note) : Ref::borrow(Py_None);
    Ref callback_object = *callback ? std::move(*callback) : Ref::borrow(Py_None);
    if (!note_object) return nullptr;
    return Py_BuildValue("(NNLNOO)", to_str(record->label).release(), to_str(*text).release(),
                         static_cast<long long>(*quantity), PyBool_FromLong(*unblock), note_object.get(),
                         callback_object.get());
}

// Calls callback() while holding an exclusive borrow of the sample, as a setter would.
PyObject* hold_exclusive(PyObject*, PyObject* args, PyObject* kwargs) {
    auto matched = Arguments<kHoldExclusive>::match(args, kwargs);
    if (!matched) return nullptr;
    auto callback = matched->read<1, Ref>();
    ExclusiveBorrow<Sample> borrow(matched->object(0));
    if (!borrow) return nullptr;
    return PyObject_CallObject(callback->get(), nullptr);
}

// Calls callback() while holding a shared borrow of the sample, as a method would.
PyObject* hold_shared(PyObject*, PyObject* args, PyObject* kwargs) {
    auto matched = Arguments<kHoldShared>::match(args, kwargs);
    if (!matched) return nullptr;
    auto callback = matched->read<1, Ref>();
    SharedBorrow<Sample> borrow(matched->object(0));
    if (!borrow) return nullptr;
    return PyObject_CallObject(callback->get(), nullptr);
}

PyObject* live_samples(PyObject*, PyObject*) { return PyLong_FromLong(Sample::live.load()); }

// How many method calls of a CoreSDK's connector wait for their reply (the soak checks that none
// are left behind).
PyObject* waiting_calls(PyObject*, PyObject* core_sdk) {
    SharedBorrow<py_model::CoreSdk> sdk(core_sdk);
    if (!sdk) return nullptr;
    const std::size_t waiting = [&] {
        std::lock_guard lock(sdk->sdk->mutex);
        return sdk->sdk->sdk->connector()->connector.call_registry()->size();
    }();
    return PyLong_FromSize_t(waiting);
}

// Whether the module's exit hook has closed the interpreter gate (exit tests wait for it).
PyObject* interpreter_closing(PyObject*, PyObject*) { return PyBool_FromLong(is_interpreter_closing() ? 1 : 0); }

// A C library's SIGINT handler as many are written: installed over whatever is there, it saves
// that disposition and calls it from its own handler. Counts its runs.
std::atomic<long> g_chained_runs{0};
struct sigaction g_chained_previous {};

void chained_sigint(int signal, siginfo_t* info, void* context) {
    g_chained_runs.fetch_add(1);
    if ((g_chained_previous.sa_flags & SA_SIGINFO) != 0) {
        void* const address = reinterpret_cast<void*>(g_chained_previous.sa_sigaction);
        if (address != reinterpret_cast<void*>(SIG_IGN) && address != reinterpret_cast<void*>(SIG_DFL)) {
            g_chained_previous.sa_sigaction(signal, info, context);
        }
    } else if (g_chained_previous.sa_handler != SIG_IGN && g_chained_previous.sa_handler != SIG_DFL) {
        g_chained_previous.sa_handler(signal);
    }
}

PyObject* chain_sigint(PyObject*, PyObject*) {
    struct sigaction chained {};
    chained.sa_sigaction = &chained_sigint;
    chained.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&chained.sa_mask);
    if (sigaction(SIGINT, &chained, &g_chained_previous) != 0) return PyErr_SetFromErrno(PyExc_OSError);
    Py_RETURN_NONE;
}

PyObject* chained_runs(PyObject*, PyObject*) { return PyLong_FromLong(g_chained_runs.load()); }

// SIGINT ignored through sigaction with SA_SIGINFO among the flags: the handler member then reads
// as the address SIG_IGN stands for.
PyObject* ignore_sigint_with_siginfo(PyObject*, PyObject*) {
    struct sigaction ignored {};
    ignored.sa_handler = SIG_IGN;
    ignored.sa_flags = SA_SIGINFO;
    sigemptyset(&ignored.sa_mask);
    if (sigaction(SIGINT, &ignored, nullptr) != 0) return PyErr_SetFromErrno(PyExc_OSError);
    Py_RETURN_NONE;
}

// Signals raised by a thread of C code, which never takes the interpreter lock: the signal
// numbers of `pattern` (bytes) in order, `rounds` times, then `last` unless 0. Each is raised on
// that thread itself, so Python's C-level handler has written its byte to the wake-up fd before
// the next is raised. raising_signals() tells whether the thread is still at it.
std::atomic<bool> g_raising{false};

PyObject* raise_signals(PyObject*, PyObject* args) {
    PyObject* pattern = nullptr;
    long rounds = 0;
    int last = 0;
    if (!PyArg_ParseTuple(args, "Sl|i", &pattern, &rounds, &last)) return nullptr;
    char* numbers = nullptr;
    Py_ssize_t length = 0;
    if (PyBytes_AsStringAndSize(pattern, &numbers, &length) < 0) return nullptr;
    std::vector<int> signals(numbers, numbers + length);
    g_raising = true;
    std::thread([signals = std::move(signals), rounds, last] {
        for (long round = 0; round < rounds; ++round) {
            for (const int signal : signals) (void)::raise(signal);
        }
        if (last != 0) (void)::raise(last);
        g_raising = false;
    }).detach();
    Py_RETURN_NONE;
}

PyObject* raising_signals(PyObject*, PyObject*) { return PyBool_FromLong(g_raising ? 1 : 0); }

// A signal handler of C code, taking (signum, frame): trips SIGINT as a SIGINT would, without
// running its Python handler. Python runs no code between this and its caller's next step.
PyObject* trip_sigint(PyObject*, PyObject*) {
    if (PyErr_SetInterruptEx(SIGINT) != 0) return PyErr_Format(PyExc_RuntimeError, "SIGINT not tripped");
    Py_RETURN_NONE;
}

// The type object of a class that is not a module attribute, by name.
PyObject* class_named(PyObject*, PyObject* name) {
    const char* utf8 = PyUnicode_AsUTF8AndSize(name, nullptr);
    if (!utf8) return nullptr;
    const std::string_view wanted = utf8;
    for (const ClassSpec* spec : {&BoundClass<sdk_core::records::Account>::spec(), &BoundClass<py_model::CustomReturn>::spec(),
                                  &BoundClass<Sample>::spec(), &kFlakyClass}) {
        if (wanted == spec->name) return Ref::borrow(reinterpret_cast<PyObject*>(get_type_object(*spec))).release();
    }
    PyErr_SetString(PyExc_KeyError, "no such class");
    return nullptr;
}

PyMethodDef kFunctions[] = {
    {"make_sample", keyword_method<&make_sample>(), METH_VARARGS | METH_KEYWORDS, nullptr},
    {"make_account", keyword_method<&make_account>(), METH_VARARGS | METH_KEYWORDS, nullptr},
    {"make_result", keyword_method<&make_result>(), METH_VARARGS | METH_KEYWORDS, nullptr},
    {"read_account", keyword_method<&read_account>(), METH_VARARGS | METH_KEYWORDS, nullptr},
    {"read_samples", keyword_method<&read_samples>(), METH_VARARGS | METH_KEYWORDS, nullptr},
    {"read_plain", keyword_method<&read_plain>(), METH_VARARGS | METH_KEYWORDS, nullptr},
    {"hold_exclusive", keyword_method<&hold_exclusive>(), METH_VARARGS | METH_KEYWORDS, nullptr},
    {"hold_shared", keyword_method<&hold_shared>(), METH_VARARGS | METH_KEYWORDS, nullptr},
    {"live_samples", entry<&live_samples>, METH_NOARGS, nullptr},
    {"waiting_calls", entry<&waiting_calls>, METH_O, nullptr},
    {"interpreter_closing", entry<&interpreter_closing>, METH_NOARGS, nullptr},
    {"make_flaky", entry<&make_flaky>, METH_NOARGS, nullptr},
    {"class_named", entry<&class_named>, METH_O, nullptr},
    {"chain_sigint", entry<&chain_sigint>, METH_NOARGS, nullptr},
    {"chained_runs", entry<&chained_runs>, METH_NOARGS, nullptr},
    {"ignore_sigint_with_siginfo", entry<&ignore_sigint_with_siginfo>, METH_NOARGS, nullptr},
    {"raise_signals", entry<&raise_signals>, METH_VARARGS, nullptr},
    {"raising_signals", entry<&raising_signals>, METH_NOARGS, nullptr},
    {"trip_sigint", entry<&trip_sigint>, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef kTestingModule = {
    PyModuleDef_HEAD_INIT, "_zelvo_qiv._testing", "Test entry points of the binding layer.", -1,
    kFunctions, nullptr, nullptr, nullptr, nullptr,
};

}  // namespace
}  // namespace testing

const ClassSpec& BoundClass<testing::Sample>::spec() noexcept { return testing::kSampleClass; }
const ClassSpec& BoundClass<testing::Flaky>::spec() noexcept { return testing::kFlakyClass; }

bool add_testing_submodule(PyObject* module) {
    Ref testing_module = Ref::steal(PyModule_Create(&testing::kTestingModule));
    return testing_module && add_record_hooks(testing_module.get()) &&
           PyModule_AddObjectRef(module, "_testing", testing_module.get()) == 0;
}

}  // namespace pymod
