// class_spec.cpp
#include "python/class_spec.hpp"

#include <algorithm>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "python/entry.hpp"

namespace pymod {

namespace detail {

// Made on the first request for a class and never released: the interpreter keeps pointers
// into the name, method and attribute tables for as long as the type lives.
struct ClassState {
    // "builtins." plus the class name; PyType_FromSpec takes the part before the last dot as
    // __module__ and the rest as __name__.
    std::string full_name;
    // A vector could move its strings as it grows, taking each method entry's doc pointer with
    // them; a deque's emplace_back keeps earlier elements in place.
    std::deque<std::string> method_docs;  // a deque: the methods point into it
    std::vector<PyMethodDef> methods;
    std::vector<PyGetSetDef> attributes;
    std::optional<std::string> docstring;
    PyTypeObject* type = nullptr;
    bool class_attributes_installed = false;
    // The threads now running install_class_attributes for this class; meeting its own id here
    // means a factory it called asked for the type again.
    std::vector<std::thread::id> installing;
};

}  // namespace detail

namespace {

constexpr std::string_view kDocNul = "class doc cannot contain nul bytes";
constexpr std::string_view kInitFailed = "An error occurred while initializing class ";
constexpr std::string_view kTypeFailed = "failed to create type object for ";

// Raises `type` with the text followed by the class name, chaining the pending error as the
// cause when asked to.
void raise_naming_class(PyObject* type, std::string_view text, const ClassSpec& spec, bool chain) noexcept {
    try {
        // With kInitFailed and a class named "Stock" the text is "An error occurred while
        // initializing class Stock".
        std::string message = std::string(text) + spec.name;
        if (chain) {
            raise_with_cause(type, message);
        } else {
            // PyErr_SetString replaces whatever error is pending, so nothing is chained.
            PyErr_SetString(type, message.c_str());
        }
    } catch (...) {
        detail::set_error_from_current_exception();
    }
}

// "(a, b=None)", or "($self, a, b=None)" for a method: optional parameters default to None.
std::string text_signature(const Signature& signature, bool method) {
    // Parameters a and b with required 1: not a method, so "(" then "a", then ", b" and "=None"
    // since index 1 is not below required, then ")".
    std::string text = method ? "($self" : "(";
    for (std::size_t i = 0; i < signature.parameters.size(); ++i) {
        if (method || i > 0) text += ", ";
        text += signature.parameters[i].name;
        if (i >= signature.required) text += "=None";
    }
    return text + ")";
}

detail::ClassState& state_of(const ClassSpec& spec) {
    if (!spec.state) {
        auto state = std::make_unique<detail::ClassState>();
        // The state is made once per spec and stored in spec.state for every later call.
        state->full_name = std::string("builtins.") + spec.name;
        for (const MethodSpec& m : spec.methods) {
            // Text before "\n--\n\n" is the signature the interpreter exposes as
            // __text_signature__, for example "get($self, a, b=None)"; the usage text follows as
            // the doc.
            const std::string& doc = state->method_docs.emplace_back(
                m.signature.name + text_signature(m.signature, true) + "\n--\n\n" + m.usage);
            state->methods.push_back({m.signature.name, m.function, m.flags, doc.c_str()});
        }
        // The all-null sentinel ends the table, so a size above one later means at least one real
        // method.
        state->methods.push_back({nullptr, nullptr, 0, nullptr});
        // A getter and a setter of the same name form one entry.
        for (const AttributeSpec& a : spec.attributes) {
            // A name seen again merges into the earlier entry: each non-null getter, setter or doc
            // replaces what is there.
            auto same = std::find_if(state->attributes.begin(), state->attributes.end(),
                                     [&](const PyGetSetDef& d) { return std::string_view(d.name) == a.name; });
            if (same == state->attributes.end()) {
                state->attributes.push_back({a.name, a.get, a.set, a.doc, nullptr});
            } else {
                if (a.get) same->get = a.get;
                if (a.set) same->set = a.set;
                if (a.doc) same->doc = a.doc;
            }
        }
        state->attributes.push_back({nullptr, nullptr, nullptr, nullptr, nullptr});
        // Released on purpose and never freed: the type points into these tables for as long as it
        // lives.
        spec.state = state.release();
    }
    return *spec.state;
}

// The docstring (made once); null with ValueError set when it holds a NUL character.
const char* docstring(const ClassSpec& spec) {
    detail::ClassState& state = state_of(spec);
    if (!state.docstring) {
        std::string text;
        if (spec.constructor) {
            // With a constructor, class "Stock" taking (a, b=None) gets "Stock(a, b=None)\n--\n\n"
            // before its doc.
            text = std::string(spec.name) + text_signature(*spec.constructor, false) + "\n--\n\n" + spec.doc;
        } else {
            text = spec.doc;
        }
        // A NUL would cut the C-string doc short; nothing is cached on failure, so each call
        // raises ValueError again.
        if (text.find('\0') != std::string::npos) {
            PyErr_SetString(PyExc_ValueError, std::string(kDocNul).c_str());
            return nullptr;
        }
        state.docstring = std::move(text);
    }
    return state.docstring->c_str();
}

// Makes the heap type from the description; null with the interpreter's error set on failure.
PyTypeObject* build_python_type(const ClassSpec& spec) {
    detail::ClassState& state = state_of(spec);
    const char* doc = docstring(spec);
    if (!doc) return nullptr;
    std::vector<PyType_Slot> slots;
    // An empty docstring leaves Py_tp_doc unset.
    if (*doc != '\0') slots.push_back({Py_tp_doc, const_cast<char*>(doc)});
    slots.push_back({Py_tp_base, &PyBaseObject_Type});
    slots.push_back({Py_tp_dealloc, reinterpret_cast<void*>(spec.dealloc)});
    bool has_new = false;
    bool collected = false;
    // The spec's own slots follow the defaults; the flags note whether it brings a tp_new of its
    // own and whether it is collected.
    for (const PyType_Slot& slot : spec.slots) {
        slots.push_back(slot);
        has_new = has_new || slot.slot == Py_tp_new;
        collected = collected || slot.slot == Py_tp_traverse;
    }
    if (state.methods.size() > 1) slots.push_back({Py_tp_methods, state.methods.data()});
    if (state.attributes.size() > 1) slots.push_back({Py_tp_getset, state.attributes.data()});
    // Without a tp_new of its own, calling the class raises TypeError "No constructor defined".
    if (!has_new) slots.push_back({Py_tp_new, reinterpret_cast<void*>(&refuse_construction)});
    slots.push_back({0, nullptr});

    unsigned int flags = Py_TPFLAGS_DEFAULT;
    if (spec.subclassable) flags |= Py_TPFLAGS_BASETYPE;
    if (spec.immutable) flags |= Py_TPFLAGS_IMMUTABLETYPE;
    // A type that gives tp_traverse is made a cycle-collected type.
    if (collected) flags |= Py_TPFLAGS_HAVE_GC;
    PyType_Spec type_spec{state.full_name.c_str(), static_cast<int>(spec.basic_size), 0, flags, slots.data()};
    PyObject* type = PyType_FromSpec(&type_spec);
    if (!type) ensure_error_set();
    return reinterpret_cast<PyTypeObject*>(type);
}

// Makes every class attribute, then sets them on the type unless another thread did meanwhile.
bool install_class_attributes(const ClassSpec& spec, detail::ClassState& state) {
    std::vector<Ref> made;
    made.reserve(spec.class_attributes.size());
    for (const ClassAttributeSpec& attribute : spec.class_attributes) {
        // Every value is made before any is set, so a failing factory leaves the type without any
        // of the attributes.
        Ref value = attribute.make(attribute.argument);
        if (!value) {
            ensure_error_set();
            return false;
        }
        made.push_back(std::move(value));
    }
    // Factories may run Python code that lets another thread install meanwhile; then what was made
    // here is dropped with the vector.
    if (state.class_attributes_installed) return true;
    auto* type = reinterpret_cast<PyObject*>(state.type);
    for (std::size_t i = 0; i < made.size(); ++i) {
        if (PyObject_SetAttrString(type, spec.class_attributes[i].name, made[i].get()) < 0) return false;
    }
    state.class_attributes_installed = true;
    return true;
}

PyTypeObject* make_type_object(const ClassSpec& spec) {
    detail::ClassState& state = state_of(spec);
    // Building may run Python code, so another thread can finish first; it is checked again below.
    if (!state.type) {
        PyTypeObject* type = build_python_type(spec);
        if (!type) return nullptr;
        if (state.type) {
            // The Ref is a temporary, so the newly built type is released at once.
            Ref::steal(reinterpret_cast<PyObject*>(type));  // another thread won; drop ours
        } else {
            state.type = type;
        }
    }
    if (state.class_attributes_installed) return state.type;
    const std::thread::id me = std::this_thread::get_id();
    // A member's factory makes an object of its own class: it gets the type as it stands.
    if (std::find(state.installing.begin(), state.installing.end(), me) != state.installing.end()) {
        return state.type;
    }
    state.installing.push_back(me);
    const bool installed = install_class_attributes(spec, state);
    // Removed whether or not installing succeeded, so a later call retries.
    std::erase(state.installing, me);
    // On failure state.type stays set and class_attributes_installed stays false, so the next call
    // retries only the attributes.
    return installed ? state.type : nullptr;
}

}  // namespace

PyTypeObject* get_type_object(const ClassSpec& spec) noexcept {
    PyTypeObject* type = nullptr;
    try {
        type = make_type_object(spec);
    } catch (...) {
        detail::set_error_from_current_exception();
    }
    // The error left by the failure becomes the __cause__ of a RuntimeError naming the class.
    if (!type) raise_naming_class(PyExc_RuntimeError, kInitFailed, spec, true);
    return type;
}

PyTypeObject* type_object_or_abandon(const ClassSpec& spec) noexcept {
    // Fast path: a finished type is returned without the try block or the error handling.
    if (spec.state && spec.state->type && spec.state->class_attributes_installed) return spec.state->type;
    PyTypeObject* type = get_type_object(spec);
    if (!type) {
        // Prints the chained error to stderr and clears it, then raises a plain RuntimeError
        // naming the class.
        PyErr_PrintEx(0);
        raise_naming_class(PyExc_RuntimeError, kTypeFailed, spec, false);
    }
    return type;
}

const char* class_docstring(const ClassSpec& spec) noexcept {
    try {
        return docstring(spec);
    } catch (...) {
        detail::set_error_from_current_exception();
        return nullptr;
    }
}

PyObject* refuse_construction(PyTypeObject*, PyObject*, PyObject*) noexcept {
    raise(BindingError::NoConstructor);
    return nullptr;
}

bool check_instance(PyObject* obj, const ClassSpec& spec) noexcept {
    PyTypeObject* type = type_object_or_abandon(spec);
    if (!type) return false;
    // A subclass's instance passes too; anything else raises TypeError naming the object's type
    // and the class.
    if (Py_TYPE(obj) == type || PyType_IsSubtype(Py_TYPE(obj), type)) return true;
    raise_conversion_error(obj, spec.name);
    return false;
}

PyObject* allocate_instance(PyTypeObject* type) noexcept {
    // The type's own tp_alloc is used when it has one, PyType_GenericAlloc otherwise.
    auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
    if (!alloc) alloc = PyType_GenericAlloc;
    // Zero items: these instances are fixed in size, basic_size only.
    PyObject* obj = alloc(type, 0);
    if (!obj) ensure_error_set();
    return obj;
}

}  // namespace pymod
