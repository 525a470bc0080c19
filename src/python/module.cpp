// module.cpp
//
// Initialisation of the extension module _zelvo_qiv.
//
// Thread safety: runs under the interpreter lock, once per process.
#include <Python.h>

namespace {

constexpr const char* kVersion = SDK_VERSION;

PyObject* version(PyObject*, PyObject*) noexcept { return PyUnicode_FromString(kVersion); }

PyMethodDef kMethods[] = {
    {"version", &version, METH_NOARGS, "version()\n--\n\nThe SDK's version text."},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef kModule = {
    PyModuleDef_HEAD_INIT, "_zelvo_qiv", "Trading SDK for the broker's trading gateway.", -1,
    kMethods, nullptr, nullptr, nullptr, nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit__zelvo_qiv() { return PyModule_Create(&kModule); }
