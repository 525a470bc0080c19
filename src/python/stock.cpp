// stock.cpp
//
// Every trading and query method runs one frame: match the arguments, borrow the Stock, copy
// every argument (account first) under the interpreter lock, run the core operation under the
// SDK mutex only, then wrap the outcome in a CustomReturnType with the mutex let go. Only
// place_order gives the interpreter lock up, before it waits for the SDK mutex, so other Python
// threads run during its gateway call; the others keep it throughout. The two builders take no
// mutex and call no gateway.
#include "python/stock.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "python/arguments.hpp"
#include "python/binding_error.hpp"
#include "python/entry.hpp"
#include "python/py_model.hpp"
#include "python/py_order.hpp"
#include "python/record_classes/enums.hpp"
#include "python/sdk_call.hpp"
#include "python/signatures.hpp"
#include "records/batch.hpp"
#include "records/filled.hpp"
#include "records/margin_quota.hpp"
#include "records/modify_price.hpp"
#include "records/modify_quantity.hpp"
#include "records/order.hpp"
#include "records/order_result.hpp"
#include "sdk/trading_sdk.hpp"

namespace pymod {
namespace {

namespace records = sdk_core::records;
using py_model::Stock;
using sdk_core::Result;
using sdk_core::TradingSdk;

// Every entry of kStockMethods uses these flags, so each method gets both the positional tuple and
// the keyword dict. Arguments matching needs both to let any parameter be given by keyword.
constexpr int kKeywordFlags = METH_VARARGS | METH_KEYWORDS;

// The types after the signature are the C++ types read for each parameter in order: Account,
// Order, bool. InterpreterLock::GivenUp makes this the one method here that lets other Python
// threads run while it waits for the SDK mutex and the gateway.
PyObject* place_order(PyObject* self, PyObject* args, PyObject* kwargs) {
    // The core order is made inside the SDK mutex, without the interpreter lock: its date is
    // the moment the order goes out.
    return run_sdk_method<signatures::kPlaceOrder, Stock, records::Account, py_model::Order, bool>(
        self, args, kwargs,
        [](TradingSdk& core, records::Account account, py_model::Order order, bool unblock) {
            // The conversion sits inside the lambda so the order is dated when it is sent. Moving
            // order_to_core out of the lambda would date it at argument reading instead.
            return core.place_order(account, order_to_core(order), unblock);
        },
        InterpreterLock::GivenUp);
}

// Only the account is read. It is copied under the interpreter lock and handed by value to the
// lambda, so the core call touches no Python object.
PyObject* get_order_results(PyObject* self, PyObject* args, PyObject* kwargs) {
    return run_sdk_method<signatures::kGetOrderResults, Stock, records::Account>(
        self, args, kwargs, [](TradingSdk& core, records::Account account) { return core.get_order_results(account); });
}

// unblock arrives as a plain bool even though the parameter is an OptionalFlag. The lambda owns
// its OrderResult copy, so it moves it into the core call instead of copying it again.
PyObject* cancel_order(PyObject* self, PyObject* args, PyObject* kwargs) {
    return run_sdk_method<signatures::kCancelOrder, Stock, records::Account, records::OrderResult, bool>(
        self, args, kwargs, [](TradingSdk& core, records::Account account, records::OrderResult order_result, bool unblock) {
            return core.cancel_order(account, std::move(order_result), unblock);
        });
}

// The ModifyPrice record is forwarded as read, together with the account and unblock. It is
// typically one built by make_modify_price_obj.
PyObject* modify_price(PyObject* self, PyObject* args, PyObject* kwargs) {
    return run_sdk_method<signatures::kModifyPrice, Stock, records::Account, records::ModifyPrice, bool>(
        self, args, kwargs, [](TradingSdk& core, records::Account account, records::ModifyPrice change, bool unblock) {
            return core.modify_price(account, std::move(change), unblock);
        });
}

// This has the same shape as modify_price, with a ModifyQuantity record in place of the
// ModifyPrice.
PyObject* modify_quantity(PyObject* self, PyObject* args, PyObject* kwargs) {
    return run_sdk_method<signatures::kModifyQuantity, Stock, records::Account, records::ModifyQuantity, bool>(
        self, args, kwargs, [](TradingSdk& core, records::Account account, records::ModifyQuantity change, bool unblock) {
            return core.modify_quantity(account, std::move(change), unblock);
        });
}

// end_date arrives as a std::optional and is passed on as is, so the core call decides what a
// missing last day means.
PyObject* order_history(PyObject* self, PyObject* args, PyObject* kwargs) {
    return run_sdk_method<signatures::kOrderHistory, Stock, records::Account, std::string, std::optional<std::string>>(
        self, args, kwargs, [](TradingSdk& core, records::Account account, std::string start_date, std::optional<std::string> end_date) {
            return core.order_history(account, std::move(start_date), std::move(end_date));
        });
}

// Both dates are optionals here, so filled_history(account) is a valid call that passes two empty
// optionals on.
PyObject* filled_history(PyObject* self, PyObject* args, PyObject* kwargs) {
    return run_sdk_method<signatures::kFilledHistory, Stock, records::Account, std::optional<std::string>, std::optional<std::string>>(
        self, args, kwargs, [](TradingSdk& core, records::Account account, std::optional<std::string> start_date,
           std::optional<std::string> end_date) {
            return core.filled_history(account, std::move(start_date), std::move(end_date));
        });
}

// A builder's outcome: the record as a Python object, or ValueError with the error's display
// text.
template <class T>
PyObject* built_record(Result<T, records::SdkError> built) {
    // A failed builder raises ValueError carrying the SdkError's display text. Returning nullptr
    // is what tells Python an exception is set.
    if (!built) {
        raise_text(PyExc_ValueError, records::display_text(built.error()));
        return nullptr;
    }
    // release hands the new reference to the interpreter as the method's return value. The record
    // is moved out of the Result, which is not used again.
    return record_to_python(std::move(*built)).release();
}

// with_read_arguments matches and reads the arguments but, unlike run_sdk_method, takes no SDK
// mutex and builds no CustomReturnType. The Stock borrow goes unused, so no login or gateway is
// involved.
PyObject* make_modify_price_obj(PyObject* self, PyObject* args, PyObject* kwargs) {
    return with_read_arguments<signatures::kMakeModifyPriceObj, Stock, records::OrderResult,
                               std::optional<std::string>, std::optional<records::PriceType>>(
        self, args, kwargs,
        [](SharedBorrow<Stock>&, records::OrderResult order_result, std::optional<std::string> price,
           std::optional<records::PriceType> price_type) {
            // The return value is the ModifyPrice record itself, not a CustomReturnType, so a
            // builder error reaches Python only as a raised ValueError.
            return built_record(records::ModifyPrice::from_order_result(order_result, std::move(price), price_type));
        });
}

PyObject* make_modify_quantity_obj(PyObject* self, PyObject* args, PyObject* kwargs) {
    return with_read_arguments<signatures::kMakeModifyQuantityObj, Stock, records::OrderResult, std::int64_t>(
        self, args, kwargs, [](SharedBorrow<Stock>&, records::OrderResult order_result, std::int64_t quantity) {
            // quantity is passed to the builder without any check in this method. A rejection
            // comes back as an SdkError and turns into ValueError.
            return built_record(records::ModifyQuantity::from_order_result(order_result, quantity));
        });
}

// This is assembled by hand from with_read_arguments, call_sdk and wrap_result instead of
// run_sdk_method, so the orders can be converted before the SDK mutex is taken. The interpreter
// lock stays held throughout.
PyObject* batch_place_order(PyObject* self, PyObject* args, PyObject* kwargs) {
    return with_read_arguments<signatures::kBatchPlaceOrder, Stock, records::Account, std::vector<py_model::Order>>(
        self, args, kwargs, [](SharedBorrow<Stock>& stock, records::Account account, std::vector<py_model::Order> orders) {
            std::vector<records::Order> core_orders = orders_to_core(orders);  // before the SDK mutex, one date for all
            // call_sdk runs the lambda on stock->sdk, and wrap_result turns its Result into a
            // CustomReturnType. The by-reference captures are locals of the enclosing lambda, so
            // they outlive this call.
            return wrap_result(call_sdk(stock->sdk, [&](TradingSdk& core) {
                return core.batch_place_order(account, std::move(core_orders));
            }));
        });
}

PyObject* batch_modify_quantity(PyObject* self, PyObject* args, PyObject* kwargs) {
    // Every ModifyQuantity in the sequence is copied into the vector before the core call. The
    // whole vector is then moved into it.
    return run_sdk_method<signatures::kBatchModifyQuantity, Stock, records::Account, std::vector<records::ModifyQuantity>>(
        self, args, kwargs, [](TradingSdk& core, records::Account account, std::vector<records::ModifyQuantity> changes) {
            return core.batch_modify_quantity(account, std::move(changes));
        });
}

PyObject* batch_modify_price(PyObject* self, PyObject* args, PyObject* kwargs) {
    return run_sdk_method<signatures::kBatchModifyPrice, Stock, records::Account, std::vector<records::ModifyPrice>>(
        self, args, kwargs, [](TradingSdk& core, records::Account account, std::vector<records::ModifyPrice> changes) {
            return core.batch_modify_price(account, std::move(changes));
        });
}

PyObject* batch_cancel_order(PyObject* self, PyObject* args, PyObject* kwargs) {
    // An empty sequence reads as an empty vector and is passed on, since this method checks no
    // count.
    return run_sdk_method<signatures::kBatchCancelOrder, Stock, records::Account, std::vector<records::OrderResult>>(
        self, args, kwargs, [](TradingSdk& core, records::Account account, std::vector<records::OrderResult> order_results) {
            return core.batch_cancel_order(account, std::move(order_results));
        });
}

// Each BatchResult in the returned data is what batch_order_detail takes as its batch argument.
PyObject* batch_order_lists(PyObject* self, PyObject* args, PyObject* kwargs) {
    return run_sdk_method<signatures::kBatchOrderLists, Stock, records::Account>(
        self, args, kwargs, [](TradingSdk& core, records::Account account) { return core.batch_order_lists(account); });
}

PyObject* batch_order_detail(PyObject* self, PyObject* args, PyObject* kwargs) {
    // batch is a Kind::Record of class BatchResult, copied into a records::BatchResult before the
    // core call.
    return run_sdk_method<signatures::kBatchOrderDetail, Stock, records::Account, records::BatchResult>(
        self, args, kwargs, [](TradingSdk& core, records::Account account, records::BatchResult batch) {
            return core.batch_order_detail(account, std::move(batch));
        });
}

PyObject* margin_quota(PyObject* self, PyObject* args, PyObject* kwargs) {
    // The symbol is copied into a std::string under the interpreter lock and then moved into the
    // core call.
    return run_sdk_method<signatures::kMarginQuota, Stock, records::Account, std::string>(
        self, args, kwargs, [](TradingSdk& core, records::Account account, std::string symbol) {
            return core.margin_quota(account, std::move(symbol));
        });
}

PyObject* daytrade_and_stock_info(PyObject* self, PyObject* args, PyObject* kwargs) {
    // This shares kSymbolQueryParameters with margin_quota, and only the core operation differs.
    return run_sdk_method<signatures::kDaytradeAndStockInfo, Stock, records::Account, std::string>(
        self, args, kwargs, [](TradingSdk& core, records::Account account, std::string symbol) {
            return core.daytrade_and_stock_info(account, std::move(symbol));
        });
}

// ---- usage texts: each docstring opens with the text signature made from the parameter table ----

constexpr const char* kPlaceOrderDoc =
    "Send in a new order\n"
    "\n"
    "Args:\n"
    "    account (Account): the ordering account, one of the accounts login returned\n"
    "    py_order (Order): the order to send\n"
    "    unblock (bool, optional): True sends the order without waiting for the exchange's\n"
    "        acceptance (unblocking mode); None or omitted waits as usual\n"
    "\n"
    "Returns:\n"
    "    CustomReturnType: on success `data` holds the OrderResult of the new order; on failure\n"
    "    `message` says why (the order check, the gateway's refusal, \"Not Login Error\", ...).\n"
    "\n"
    "Example:\n"
    "    order = Order(buy_sell=BSAction.Buy, symbol=\"2881\", price=\"66\", quantity=2000,\n"
    "                  market_type=MarketType.Common, price_type=PriceType.Limit,\n"
    "                  time_in_force=TimeInForce.ROD, order_type=OrderType.Stock,\n"
    "                  user_def=\"note\")\n"
    "    result = sdk.stock.place_order(account, order)\n"
    "    if result.is_success:\n"
    "        print(result.data.order_no)\n";

constexpr const char* kGetOrderResultsDoc =
    "Get today\u2019s all orders; active, canceled, or filled.\n"
    "\n"
    "Args:\n"
    "    account (Account): the ordering account\n"
    "\n"
    "Returns:\n"
    "    CustomReturnType: on success `data` is a list of OrderResult, one per order of the day.\n"
    "\n"
    "Example:\n"
    "    result = sdk.stock.get_order_results(account)\n"
    "    for order in result.data:\n"
    "        print(order.order_no, order.status, order.filled_qty)\n";

// The Args names must match kCancelOrderParameters (account, order_res, unblock), because callers
// pass exactly those names as keywords.
constexpr const char* kCancelOrderDoc =
    "Cancel an active order\n"
    "\n"
    "Args:\n"
    "    account (Account): the ordering account\n"
    "    order_res (OrderResult): the order to cancel, as place_order or get_order_results\n"
    "        returned it\n"
    "    unblock (bool, optional): True for the unblocking mode; None or omitted waits\n"
    "\n"
    "Returns:\n"
    "    CustomReturnType: on success `data` holds the OrderResult of the cancelled order.\n"
    "\n"
    "Example:\n"
    "    orders = sdk.stock.get_order_results(account).data\n"
    "    result = sdk.stock.cancel_order(account, orders[0])\n";

// Here order_res documents a ModifyPrice. The keyword is the same as cancel_order's, but the class
// that is checked comes from kModifyPriceParameters.
constexpr const char* kModifyPriceDoc =
    "Modify order price\n"
    "\n"
    "Args:\n"
    "    account (Account): the ordering account\n"
    "    order_res (ModifyPrice): the change, made by make_modify_price_obj\n"
    "    unblock (bool, optional): True for the unblocking mode; None or omitted waits\n"
    "\n"
    "Returns:\n"
    "    CustomReturnType: on success `data` holds the OrderResult of the changed order.\n"
    "\n"
    "Example:\n"
    "    change = sdk.stock.make_modify_price_obj(order_result, \"65.5\")\n"
    "    result = sdk.stock.modify_price(account, change)\n";

constexpr const char* kModifyQuantityDoc =
    "Modify order quantity\n"
    "\n"
    "Args:\n"
    "    account (Account): the ordering account\n"
    "    order_res (ModifyQuantity): the change, made by make_modify_quantity_obj\n"
    "    unblock (bool, optional): True for the unblocking mode; None or omitted waits\n"
    "\n"
    "Returns:\n"
    "    CustomReturnType: on success `data` holds the OrderResult of the changed order.\n"
    "\n"
    "Example:\n"
    "    change = sdk.stock.make_modify_quantity_obj(order_result, 1000)\n"
    "    result = sdk.stock.modify_quantity(account, change)\n";

// start_date is listed without "optional" because kOrderHistoryParameters makes it Text and counts
// it as required.
constexpr const char* kOrderHistoryDoc =
    "Retrieve order in the record\n"
    "\n"
    "Args:\n"
    "    account (Account): the ordering account\n"
    "    start_date (str): the first day, as \"YYYYMMDD\"\n"
    "    end_date (str, optional): the last day, as \"YYYYMMDD\"; None or omitted asks for the\n"
    "        start date alone\n"
    "\n"
    "Returns:\n"
    "    CustomReturnType: on success `data` is a list of OrderResult.\n"
    "\n"
    "Example:\n"
    "    result = sdk.stock.order_history(account, \"20240102\", \"20240105\")\n";

// Both dates are marked optional here, matching the single required parameter of kFilledHistory.
constexpr const char* kFilledHistoryDoc =
    "Retrieve filled data in the record\n"
    "\n"
    "Args:\n"
    "    account (Account): the ordering account\n"
    "    start_date (str, optional): the first day, as \"YYYYMMDD\"; None or omitted for today\n"
    "    end_date (str, optional): the last day, as \"YYYYMMDD\"\n"
    "\n"
    "Returns:\n"
    "    CustomReturnType: on success `data` is a list of FilledData, for example:\n"
    "\n"
    "    Result {\n"
    "      is_success: True,\n"
    "      message: None,\n"
    "      data: [FilledData {\n"
    "        date: \"20240102\",\n"
    "        branch_no: \"6460\",\n"
    "        account: \"1234567\",\n"
    "        order_no: \"A0001\",\n"
    "        stock_no: \"2881\",\n"
    "        buy_sell: Buy,\n"
    "        order_type: Stock,\n"
    "        seq_no: \"00000001\",\n"
    "        user_def: \"note\",\n"
    "        filled_no: \"F0001\",\n"
    "        filled_avg_price: 66.0,\n"
    "        filled_qty: 1000,\n"
    "        filled_price: 66.0,\n"
    "        filled_time: \"093015123\",\n"
    "    }]\n"
    "    }\n";

// This doc has Raises and a plain ModifyPrice return instead of a CustomReturnType, because the
// method returns through built_record.
constexpr const char* kMakeModifyPriceObjDoc =
    "Set price change for order\n"
    "\n"
    "Builds the change request that modify_price sends; nothing is sent here and no login is\n"
    "needed.\n"
    "\n"
    "Args:\n"
    "    order (OrderResult): the order to change\n"
    "    price (str, optional): the new price\n"
    "    price_type (PriceType, optional): the new price type; a price without a price type\n"
    "        means PriceType.Limit\n"
    "\n"
    "Returns:\n"
    "    ModifyPrice: the change request.\n"
    "\n"
    "Raises:\n"
    "    ValueError: the order has no order number or no price type, so it cannot be changed.\n"
    "\n"
    "Example:\n"
    "    change = sdk.stock.make_modify_price_obj(order_result, \"65.5\")\n"
    "    to_market = sdk.stock.make_modify_price_obj(order_result, price_type=PriceType.Market)\n";

// The ValueError listed here is the one built_record raises from the builder's SdkError.
constexpr const char* kMakeModifyQuantityObjDoc =
    "Set quantity change for order\n"
    "\n"
    "Builds the change request that modify_quantity sends; nothing is sent here and no login is\n"
    "needed.\n"
    "\n"
    "Args:\n"
    "    order (OrderResult): the order to change\n"
    "    quantity (int): the new quantity\n"
    "\n"
    "Returns:\n"
    "    ModifyQuantity: the change request.\n"
    "\n"
    "Raises:\n"
    "    ValueError: the order has no order number, so it cannot be changed.\n"
    "\n"
    "Example:\n"
    "    change = sdk.stock.make_modify_quantity_obj(order_result, 1000)\n";

// The example's list multiplication repeats one Order object three times. It is still read as a
// vector of three Order values.
constexpr const char* kBatchPlaceOrderDoc =
    "Send in a new batch order\n"
    "\n"
    "Args:\n"
    "    account (Account): the ordering account\n"
    "    orders (list[Order]): the orders of the batch, sent in one request\n"
    "\n"
    "Returns:\n"
    "    CustomReturnType: on success `data` is a list of OrderResult, one per order.\n"
    "\n"
    "Example:\n"
    "    orders = [Order(buy_sell=BSAction.Buy, symbol=\"2881\", price=\"66\", quantity=1000,\n"
    "                    market_type=MarketType.Common, price_type=PriceType.Limit,\n"
    "                    time_in_force=TimeInForce.ROD, order_type=OrderType.Stock)] * 3\n"
    "    result = sdk.stock.batch_place_order(account, orders)\n";

constexpr const char* kBatchModifyQuantityDoc =
    "Batch modify order quantity\n"
    "\n"
    "Args:\n"
    "    account (Account): the ordering account\n"
    "    orders (list[ModifyQuantity]): the changes, made by make_modify_quantity_obj\n"
    "\n"
    "Returns:\n"
    "    CustomReturnType: on success `data` is a list of OrderResult, one per change.\n"
    "\n"
    "Example:\n"
    "    changes = [sdk.stock.make_modify_quantity_obj(o, 1000) for o in orders]\n"
    "    result = sdk.stock.batch_modify_quantity(account, changes)\n";

constexpr const char* kBatchModifyPriceDoc =
    "Batch Modify order price\n"
    "\n"
    "Args:\n"
    "    account (Account): the ordering account\n"
    "    orders (list[ModifyPrice]): the changes, made by make_modify_price_obj\n"
    "\n"
    "Returns:\n"
    "    CustomReturnType: on success `data` is a list of OrderResult, one per change.\n"
    "\n"
    "Example:\n"
    "    changes = [sdk.stock.make_modify_price_obj(o, \"65.5\") for o in orders]\n"
    "    result = sdk.stock.batch_modify_price(account, changes)\n";

// The example passes get_order_results' data straight in, a list of OrderResult, which is the item
// class kBatchCancelOrderParameters requires.
constexpr const char* kBatchCancelOrderDoc =
    "Batch cancel  active order\n"
    "\n"
    "Args:\n"
    "    account (Account): the ordering account\n"
    "    orders (list[OrderResult]): the orders to cancel\n"
    "\n"
    "Returns:\n"
    "    CustomReturnType: on success `data` is a list of OrderResult, one per order.\n"
    "\n"
    "Example:\n"
    "    result = sdk.stock.batch_cancel_order(account, sdk.stock.get_order_results(account).data)\n";

constexpr const char* kBatchOrderListsDoc =
    "Get batch order record list\n"
    "\n"
    "Args:\n"
    "    account (Account): the ordering account\n"
    "\n"
    "Returns:\n"
    "    CustomReturnType: on success `data` is a list of BatchResult, one per batch of the day.\n"
    "\n"
    "Example:\n"
    "    batches = sdk.stock.batch_order_lists(account).data\n";

constexpr const char* kBatchOrderDetailDoc =
    "Check execution status of  batch list\n"
    "\n"
    "Args:\n"
    "    account (Account): the ordering account\n"
    "    batch (BatchResult): the batch, as batch_order_lists returned it\n"
    "\n"
    "Returns:\n"
    "    CustomReturnType: on success `data` is a list of OrderResult, the orders of the batch.\n"
    "\n"
    "Example:\n"
    "    batches = sdk.stock.batch_order_lists(account).data\n"
    "    orders = sdk.stock.batch_order_detail(account, batches[0]).data\n";

constexpr const char* kMarginQuotaDoc =
    "Check available margin quota\n"
    "\n"
    "Args:\n"
    "    account (Account): the ordering account\n"
    "    symbol (str): the stock symbol\n"
    "\n"
    "Returns:\n"
    "    CustomReturnType: on success `data` holds a MarginShortQuota, for example:\n"
    "\n"
    "    Result {\n"
    "      is_success: True,\n"
    "      message: None,\n"
    "      data: MarginShortQuota {\n"
    "        stock_no: \"2881\",\n"
    "        date: \"20240102\",\n"
    "        shortsell_orig_quota: 10000,\n"
    "        shortsell_tradable_quota: 8000,\n"
    "        margin_orig_quota: 20000,\n"
    "        margin_tradable_quota: 15000,\n"
    "        margin_ratio: 60,\n"
    "        short_ratio: 90,\n"
    "    }\n"
    "    }\n";

constexpr const char* kDaytradeAndStockInfoDoc =
    "Check available day trade quota and pre-collected information\n"
    "\n"
    "Args:\n"
    "    account (Account): the ordering account\n"
    "    symbol (str): the stock symbol\n"
    "\n"
    "Returns:\n"
    "    CustomReturnType: on success `data` holds a DayTradeStockInfo, for example:\n"
    "\n"
    "    Result {\n"
    "      is_success: True,\n"
    "      message: None,\n"
    "      data: DayTradeStockInfo {\n"
    "        stock_no: \"2881\",\n"
    "        date: \"20240102\",\n"
    "        daytrade_orig_quota: 500000,\n"
    "        daytrade_tradable_quota: 420000,\n"
    "        precollect_single: 0,\n"
    "        precollect_accumulate: 0,\n"
    "        status: 0,\n"
    "    }\n"
    "    }\n";

// Each entry ties a signature to its function, adapted by keyword_method, along with the shared
// flags and a docstring. The signature supplies the method's name and text signature.
const MethodSpec kStockMethods[] = {
    {signatures::kPlaceOrder, keyword_method<&place_order>(), kKeywordFlags, kPlaceOrderDoc},
    {signatures::kGetOrderResults, keyword_method<&get_order_results>(), kKeywordFlags, kGetOrderResultsDoc},
    {signatures::kCancelOrder, keyword_method<&cancel_order>(), kKeywordFlags, kCancelOrderDoc},
    {signatures::kModifyPrice, keyword_method<&modify_price>(), kKeywordFlags, kModifyPriceDoc},
    {signatures::kModifyQuantity, keyword_method<&modify_quantity>(), kKeywordFlags, kModifyQuantityDoc},
    {signatures::kOrderHistory, keyword_method<&order_history>(), kKeywordFlags, kOrderHistoryDoc},
    {signatures::kFilledHistory, keyword_method<&filled_history>(), kKeywordFlags, kFilledHistoryDoc},
    {signatures::kMakeModifyPriceObj, keyword_method<&make_modify_price_obj>(), kKeywordFlags, kMakeModifyPriceObjDoc},
    {signatures::kMakeModifyQuantityObj, keyword_method<&make_modify_quantity_obj>(), kKeywordFlags,
     kMakeModifyQuantityObjDoc},
    {signatures::kBatchPlaceOrder, keyword_method<&batch_place_order>(), kKeywordFlags, kBatchPlaceOrderDoc},
    {signatures::kBatchModifyQuantity, keyword_method<&batch_modify_quantity>(), kKeywordFlags, kBatchModifyQuantityDoc},
    {signatures::kBatchModifyPrice, keyword_method<&batch_modify_price>(), kKeywordFlags, kBatchModifyPriceDoc},
    {signatures::kBatchCancelOrder, keyword_method<&batch_cancel_order>(), kKeywordFlags, kBatchCancelOrderDoc},
    {signatures::kBatchOrderLists, keyword_method<&batch_order_lists>(), kKeywordFlags, kBatchOrderListsDoc},
    {signatures::kBatchOrderDetail, keyword_method<&batch_order_detail>(), kKeywordFlags, kBatchOrderDetailDoc},
    {signatures::kMarginQuota, keyword_method<&margin_quota>(), kKeywordFlags, kMarginQuotaDoc},
    {signatures::kDaytradeAndStockInfo, keyword_method<&daytrade_and_stock_info>(), kKeywordFlags,
     kDaytradeAndStockInfoDoc},
};

const ClassSpec kStockClass{
    .name = "Stock",
    .doc = "Stock trading function\n\nFunction include : place_order() ,  modify_price(), cancel_order() \u2026etc",
    .basic_size = sizeof(Instance<Stock>),
    .methods = kStockMethods,
    .dealloc = &dealloc<Stock>,
};

}  // namespace

// kStockClass has static storage in this file's unnamed namespace, so the returned reference stays
// valid for the life of the program.
const ClassSpec& BoundClass<py_model::Stock>::spec() noexcept { return kStockClass; }

}  // namespace pymod
