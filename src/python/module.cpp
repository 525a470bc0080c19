// module.cpp
//
// Initialisation of the extension module _zelvo_qiv: adds the public classes and the function
// version(), each also named in __all__, in a fixed order.
//
// Thread safety: runs under the interpreter lock, once per process.
#include <Python.h>

#include <array>

#include "python/class_spec.hpp"
#include "python/core_sdk.hpp"
#include "python/entry.hpp"
#include "python/interpreter_gate.hpp"
#include "python/py_order.hpp"
#include "python/py_ref.hpp"
#include "python/record_classes/enums.hpp"
#include "python/sigint_watch.hpp"

namespace pymod {

#ifdef SDK_PYTHON_TEST_HOOKS
// Test builds only: adds the hidden submodule `_testing` (tests/python/hooks/).
bool add_testing_submodule(PyObject* module);
#endif

namespace {

constexpr const char* kVersion = SDK_VERSION;
constexpr const char* kModuleName = "_zelvo_qiv";

PyObject* version(PyObject*, PyObject*) noexcept { return PyUnicode_FromString(kVersion); }

PyMethodDef kVersionDef = {"version", &version, METH_NOARGS, "version()\n--\n\n"};

PyModuleDef kModule = {
    PyModuleDef_HEAD_INIT,
    kModuleName,
    "Trading SDK for the broker's trading gateway.\n"
    "Create a CoreSDK, log in, and trade through its stock and accounting objects.\n"
    "Orders are built with Order and the enum classes of this module.",
    // No per-module state. Not -1: with -1 the interpreter keeps a copy of the first module's
    // attributes and serves a later import from it without calling the init function, which
    // would hand out a second module sharing the classes instead of refusing it.
    0,
    nullptr, nullptr, nullptr, nullptr, nullptr,
};

namespace records = sdk_core::records;

// The classes that are module attributes, in the order they are added.
const std::array<const ClassSpec*, 7> kModuleClasses = {
    &BoundClass<py_model::CoreSdk>::spec(),
    &BoundClass<py_model::Order>::spec(),
    &BoundClass<records::TimeInForce>::spec(),
    &BoundClass<records::OrderType>::spec(),
    &BoundClass<records::PriceType>::spec(),
    &BoundClass<records::MarketType>::spec(),
    &BoundClass<records::BSAction>::spec(),
};

// Appends `name` to __all__ (creating it when missing) and sets the attribute.
bool add_public(PyObject* module, const char* name, PyObject* value) {
    Ref all = Ref::steal(PyObject_GetAttrString(module, "__all__"));
    if (!all) {
        PyErr_Clear();
        all = Ref::steal(PyList_New(0));
        if (!all || PyModule_AddObjectRef(module, "__all__", all.get()) < 0) return false;
    }
    Ref text = Ref::steal(PyUnicode_FromString(name));
    if (!text || PyList_Append(all.get(), text.get()) < 0) return false;
    return PyModule_AddObjectRef(module, name, value) == 0;
}

bool add_module_class(PyObject* module, const ClassSpec& spec) {
    PyTypeObject* type = get_type_object(spec);
    return type && add_public(module, spec.name, reinterpret_cast<PyObject*>(type));
}

PyObject* init_module() {
    Ref module = Ref::steal(PyModule_Create(&kModule));
    if (!module) {
        ensure_error_set();
        return nullptr;
    }
    static bool initialised = false;
    if (initialised) {
        PyErr_SetString(PyExc_ImportError, "_zelvo_qiv may be initialised only once per interpreter process");
        return nullptr;
    }
    // Listener threads must stay out of Python once the interpreter begins to shut down.
    if (!register_interpreter_exit_hook()) return nullptr;
    // A child forked while a main-thread call has the signal wake-up fd gets the program's back.
    if (!register_sigint_watch_fork_hook()) return nullptr;
    for (const ClassSpec* spec : kModuleClasses) {
        if (!add_module_class(module.get(), *spec)) return nullptr;
    }
    Ref module_name = Ref::steal(PyUnicode_FromString(kModuleName));
    if (!module_name) return nullptr;
    Ref version_function = Ref::steal(PyCFunction_NewEx(&kVersionDef, nullptr, module_name.get()));
    if (!version_function || !add_public(module.get(), "version", version_function.get())) return nullptr;
#ifdef SDK_PYTHON_TEST_HOOKS
    if (!add_testing_submodule(module.get())) return nullptr;
#endif
    initialised = true;
    return module.release();
}

}  // namespace
}  // namespace pymod

PyMODINIT_FUNC PyInit__zelvo_qiv() { return pymod::entry<&pymod::init_module>(); }
