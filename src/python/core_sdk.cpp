// core_sdk.cpp
#include "python/core_sdk.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/channel.hpp"
#include "gateway/notification.hpp"
#include "python/arguments.hpp"
#include "python/binding_error.hpp"
#include "python/convert.hpp"
#include "python/entry.hpp"
#include "python/py_model.hpp"
#include "python/sdk_call.hpp"
#include "python/signatures.hpp"
#include "records/account.hpp"
#include "sdk/endpoints.hpp"
#include "sdk/logging.hpp"
#include "sdk/trading_sdk.hpp"

namespace pymod {
namespace {

using py_model::CoreSdk;
using sdk_core::Result;
using sdk_core::TradingSdk;

constexpr const char* kVersion = SDK_VERSION;
// Every level up to debug: program.log receives every frame sent and received.
constexpr unsigned kLogLevel = 2;

void raise_value_error(std::string_view text) noexcept { raise_text(PyExc_ValueError, text); }

// CoreSDK(url=None): sets up logging, connects and starts the listener thread. The interpreter
// lock is kept throughout, the connection included.
PyObject* core_sdk_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    return with_constructor_arguments<signatures::kCoreSdkNew, std::optional<std::string>>(
        args, kwargs, [type](std::optional<std::string> url) -> PyObject* {
            // Process-wide: the first CoreSDK installs the logger; without log files the SDK still works.
            (void)sdk_core::setup_logging(kLogLevel);

            auto [notify_tx, notify_rx] = sdk_core::make_channel<sdk_core::gateway::Notification>();
            auto created = TradingSdk::create(kVersion, url.value_or(std::string(sdk_core::kDefaultGatewayUrl)),
                                              std::move(notify_tx));
            if (!created) {
                raise_value_error(created.error().text());
                return nullptr;
            }
            SharedSdk sdk = share_sdk(std::move(*created));
            auto callbacks = std::make_shared<Callbacks>();
            AttachedHandle attached = attach_new_handle(callbacks);
            if (!attached.handle) return nullptr;  // the SDK object goes here and disconnects
            auto receiver = std::make_shared<NotificationReceiverHolder>(std::move(notify_rx));
            if (auto spawned = spawn_event_listener(std::move(receiver), callbacks); !spawned) {
                raise_text(PyExc_RuntimeError, spawned.error().text());
                return nullptr;
            }
            return construct_instance(type, CoreSdk{sdk, CallbackTableHold(std::move(callbacks)), std::move(attached.handle),
                                                    py_model::Stock{sdk}, py_model::Accounting{sdk}})
                .release();
        });
}

PyObject* core_sdk_login(PyObject* self, PyObject* args, PyObject* kwargs) {
    return with_read_arguments<signatures::kLogin, CoreSdk, std::string, std::string, std::string, std::string>(
        self, args, kwargs,
        [](SharedBorrow<CoreSdk>& borrow, std::string personal_id, std::string password, std::string cert_path,
           std::string cert_pass) {
            return wrap_result(call_sdk(borrow->sdk, [&](TradingSdk& sdk) {
                return sdk.login(std::move(personal_id), std::move(password), std::move(cert_path), std::move(cert_pass));
            }));
        });
}

PyObject* core_sdk_dma_login(PyObject* self, PyObject* args, PyObject* kwargs) {
    return with_read_arguments<signatures::kDmaLogin, CoreSdk, std::string, std::string>(
        self, args, kwargs, [](SharedBorrow<CoreSdk>& borrow, std::string personal_id, std::string password) {
            return wrap_result(call_sdk(borrow->sdk, [&](TradingSdk& sdk) {
                return sdk.dma_login(std::move(personal_id), std::move(password));
            }));
        });
}

// The frame of the methods without arguments that raise ValueError with the error's display
// text: `call` runs through call_sdk, `convert` turns its value into the method's result.
template <class Call, class Convert>
PyObject* raising_call(PyObject* self, Call call, Convert convert) {
    SharedBorrow<CoreSdk> borrow(self);
    if (!borrow) return nullptr;
    auto result = call_sdk(borrow->sdk, call);
    if (!result) return nullptr;
    if (!*result) {
        raise_value_error(result->error().text());
        return nullptr;
    }
    if constexpr (std::is_void_v<typename std::decay_t<decltype(*result)>::value_type>) {
        return convert();
    } else {
        return convert(**result);
    }
}

PyObject* core_sdk_logout(PyObject* self, PyObject*) {
    return raising_call(
        self, [](TradingSdk& sdk) { return sdk.logout(); },
        [](bool logged_out) { return PyBool_FromLong(logged_out ? 1 : 0); });
}

PyObject* core_sdk_exchange_realtime_token(PyObject* self, PyObject*) {
    return raising_call(
        self, [](TradingSdk& sdk) { return sdk.exchange_realtime_token(); },
        [](const std::string& key) { return PyUnicode_FromStringAndSize(key.data(), static_cast<Py_ssize_t>(key.size())); });
}

PyObject* core_sdk_recover_event_data(PyObject* self, PyObject*) {
    return raising_call(
        self, [](TradingSdk& sdk) { return sdk.recover_event_data(); }, []() -> PyObject* { Py_RETURN_NONE; });
}

// set_on_order and its sisters: any object (None empties the slot). A CoreSDK whose callback
// handle the collector found takes a fresh one first, unless a finalizer that ran while it was
// made gave it one. What the table let go of is released after its mutex is let go and the
// handle is in place, since releasing it may run Python code that calls a setter again.
template <const Signature& S, Callbacks::Slot Slot>
PyObject* core_sdk_set_callback(PyObject* self, PyObject* args, PyObject* kwargs) {
    return with_read_arguments<S, CoreSdk, Ref>(self, args, kwargs, [](SharedBorrow<CoreSdk>& borrow, Ref callback) {
        std::shared_ptr<Callbacks> callbacks = borrow->callbacks.table();
        AttachedHandle fresh;
        if (!is_live_handle(borrow->callback_handle.get())) {
            fresh = attach_new_handle(callbacks);
            if (!fresh.handle && !fresh.refused) return static_cast<PyObject*>(nullptr);
            // Refused: a finalizer run meanwhile set a callback here, through a handle of its own.
            if (fresh.handle) std::swap(borrow->callback_handle, fresh.handle);  // the old one goes with `fresh`
        }
        Ref previous = callbacks->replace(Slot, std::move(callback));
        previous = Ref();
        Py_RETURN_NONE;
    });
}

PyObject* core_sdk_stock(PyObject* self, void*) {
    SharedBorrow<CoreSdk> borrow(self);
    if (!borrow) return nullptr;
    return new_python_object(py_model::Stock{borrow->stock}).release();
}

PyObject* core_sdk_accounting(PyObject* self, void*) {
    SharedBorrow<CoreSdk> borrow(self);
    if (!borrow) return nullptr;
    return new_python_object(py_model::Accounting{borrow->accounting}).release();
}

template <auto Impl>
PyCFunction no_argument_method() noexcept {
    return entry<Impl>;
}

constexpr const char* kLoginDoc =
    "Log in to the trading gateway with a certificate.\n"
    "\n"
    "Args:\n"
    "    personal_id (str): the personal ID of the account holder\n"
    "    password (str): the login password\n"
    "    cert_path (str): the path of the PKCS#12 certificate file\n"
    "    cert_pass (str): the password of the certificate file\n"
    "\n"
    "Returns:\n"
    "    CustomReturnType: on success `data` holds the account information, one Account per\n"
    "    trading account, for example:\n"
    "\n"
    "    Result {\n"
    "      is_success: True,\n"
    "      message: None,\n"
    "      data: [Account {\n"
    "        name: \"Sample User\",\n"
    "        branch_no: \"6460\",\n"
    "        account: \"1234567\",\n"
    "        account_type: \"stock\",\n"
    "    }, Account {\n"
    "        name: \"Sample User\",\n"
    "        branch_no: \"6460\",\n"
    "        account: \"7654321\",\n"
    "        account_type: \"stock\",\n"
    "    }]\n"
    "    }\n";

const MethodSpec kCoreSdkMethods[] = {
    {signatures::kLogin, keyword_method<&core_sdk_login>(), METH_VARARGS | METH_KEYWORDS, kLoginDoc},
    {signatures::kDmaLogin, keyword_method<&core_sdk_dma_login>(), METH_VARARGS | METH_KEYWORDS},
    {signatures::kLogout, no_argument_method<&core_sdk_logout>(), METH_NOARGS},
    {signatures::kExchangeRealtimeToken, no_argument_method<&core_sdk_exchange_realtime_token>(), METH_NOARGS},
    {signatures::kRecoverEventData, no_argument_method<&core_sdk_recover_event_data>(), METH_NOARGS},
    {signatures::kSetOnOrder, keyword_method<&core_sdk_set_callback<signatures::kSetOnOrder, Callbacks::Slot::Order>>(),
     METH_VARARGS | METH_KEYWORDS},
    {signatures::kSetOnOrderChanged,
     keyword_method<&core_sdk_set_callback<signatures::kSetOnOrderChanged, Callbacks::Slot::OrderChanged>>(),
     METH_VARARGS | METH_KEYWORDS},
    {signatures::kSetOnFilled, keyword_method<&core_sdk_set_callback<signatures::kSetOnFilled, Callbacks::Slot::Filled>>(),
     METH_VARARGS | METH_KEYWORDS},
    {signatures::kSetOnEvent, keyword_method<&core_sdk_set_callback<signatures::kSetOnEvent, Callbacks::Slot::Event>>(),
     METH_VARARGS | METH_KEYWORDS},
};

const AttributeSpec kCoreSdkAttributes[] = {
    {"stock", entry<&core_sdk_stock>, nullptr, ""},
    {"accounting", entry<&core_sdk_accounting>, nullptr, ""},
};

const PyType_Slot kCoreSdkSlots[] = {
    {Py_tp_new, reinterpret_cast<void*>(entry<&core_sdk_new>)},
    {Py_tp_traverse, reinterpret_cast<void*>(&traverse_slot<CoreSdk>)},
    {Py_tp_clear, reinterpret_cast<void*>(&clear_slot<CoreSdk>)},
};

const ClassSpec kCoreSdkClass{
    .name = "CoreSDK",
    .constructor = &signatures::kCoreSdkNew,
    .basic_size = sizeof(Instance<CoreSdk>),
    .subclassable = true,
    .attributes = kCoreSdkAttributes,
    .methods = kCoreSdkMethods,
    .slots = kCoreSdkSlots,
    .dealloc = &dealloc<CoreSdk>,
};

}  // namespace

int Collected<py_model::CoreSdk>::traverse(const py_model::CoreSdk& sdk, visitproc visit, void* arg) {
    Py_VISIT(sdk.callback_handle.get());
    return 0;
}

void Collected<py_model::CoreSdk>::clear(py_model::CoreSdk& sdk) {
    if (!sdk.callbacks.table()) return;
    // Released once the table's mutex is let go: a release may run any Python code.
    Callbacks::Released released = sdk.callbacks->close();
}

const ClassSpec& BoundClass<py_model::CoreSdk>::spec() noexcept { return kCoreSdkClass; }

}  // namespace pymod
