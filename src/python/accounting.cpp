// accounting.cpp
//
// Every method runs one frame: match the arguments, borrow the Accounting, copy the account
// (and the range) under the interpreter lock, run the core query under the SDK mutex only, then
// wrap the outcome in a CustomReturnType with the mutex let go. The interpreter lock is kept
// throughout, the gateway call included.
#include "python/accounting.hpp"

#include <optional>
#include <string>
#include <utility>

#include "python/arguments.hpp"
#include "python/entry.hpp"
#include "python/py_model.hpp"
#include "python/sdk_call.hpp"
#include "python/signatures.hpp"
#include "records/bank_remain.hpp"
#include "records/inventory.hpp"
#include "records/maintenance.hpp"
#include "records/realized.hpp"
#include "records/settlement.hpp"
#include "records/unrealized.hpp"
#include "sdk/trading_sdk.hpp"

namespace pymod {
namespace {

namespace records = sdk_core::records;
using py_model::Accounting;
using sdk_core::TradingSdk;

// Every entry of the table below takes these flags, so the interpreter calls each function with
// self, the positional tuple and the keyword dictionary, which is null when no keyword is given;
// account_query and query_settlement both have that three-argument shape.
constexpr int kKeywordFlags = METH_VARARGS | METH_KEYWORDS;

// The methods that take the account alone: `Query` runs the core query on the core account.
template <const Signature& S, auto Query>
PyObject* account_query(PyObject* self, PyObject* args, PyObject* kwargs) {
    // The types after Accounting are the native values the arguments are read as, in parameter
    // order, so S must have the account as its only parameter. Query is a template argument rather
    // than a captured value because the lambda has no captures; each instantiation is therefore a
    // separate plain function that can sit in the method table. The account reaches the lambda by
    // value, and whatever the core member function returns is what run_sdk_method goes on to wrap.
    return run_sdk_method<S, Accounting, records::Account>(
        self, args, kwargs, [](TradingSdk& core, records::Account account) { return (core.*Query)(account); });
}

// Kept apart from account_query because the core query takes a second value, the range text, which
// is read after the account. Nothing here checks the range against the periods the doc names, so a
// text such as "7d" reaches the core's query_settlement as given.
PyObject* query_settlement(PyObject* self, PyObject* args, PyObject* kwargs) {
    return run_sdk_method<signatures::kQuerySettlement, Accounting, records::Account, std::string>(
        self, args, kwargs, [](TradingSdk& core, records::Account account, std::string range) {
            // The lambda owns its copy of the range, so it is moved into the core call rather than
            // copied again.
            return core.query_settlement(account, std::move(range));
        });
}

// The doc strings below reach their methods through kAccountingMethods. Each Returns section shows
// only the success shape, with is_success True and message None, filled with sample values.
constexpr const char* kUnrealizedDoc =
    "Check your unrealized gain and loss detail\n"
    "\n"
    "Args:\n"
    "    account (Account): the ordering account\n"
    "\n"
    "Returns:\n"
    "    CustomReturnType: on success `data` is a list of UnrealizedData, one per position,\n"
    "    for example:\n"
    "\n"
    "    Result {\n"
    "      is_success: True,\n"
    "      message: None,\n"
    "      data: [UnrealizedData {\n"
    "        date: \"20240102\",\n"
    "        branch_no: \"6460\",\n"
    "        account: \"1234567\",\n"
    "        stock_no: \"2881\",\n"
    "        buy_sell: Buy,\n"
    "        order_type: Stock,\n"
    "        cost_price: 66.0,\n"
    "        tradable_qty: 2000,\n"
    "        today_qty: 2000,\n"
    "        unrealized_profit: 1800,\n"
    "        unrealized_loss: 0,\n"
    "    }]\n"
    "    }\n";

// Each realized record carries its own filled quantity and price, whereas the summary doc below
// folds them into filled_avg_price over a start and end date.
constexpr const char* kRealizedDoc =
    "Check account realized gain and loss detail\n"
    "\n"
    "Args:\n"
    "    account (Account): the ordering account\n"
    "\n"
    "Returns:\n"
    "    CustomReturnType: on success `data` is a list of Realized, one per closed trade,\n"
    "    for example:\n"
    "\n"
    "    Result {\n"
    "      is_success: True,\n"
    "      message: None,\n"
    "      data: [RealizedData {\n"
    "        date: \"20240102\",\n"
    "        branch_no: \"6460\",\n"
    "        account: \"1234567\",\n"
    "        stock_no: \"2881\",\n"
    "        buy_sell: Sell,\n"
    "        filled_qty: 1000,\n"
    "        filled_price: 68,\n"
    "        order_type: Stock,\n"
    "        realized_profit: 1650,\n"
    "        realized_loss: 0,\n"
    "    }]\n"
    "    }\n";

constexpr const char* kRealizedSummaryDoc =
    "Check account realized gain and loss summary\n"
    "\n"
    "Args:\n"
    "    account (Account): the ordering account\n"
    "\n"
    "Returns:\n"
    "    CustomReturnType: on success `data` is a list of RealizedSummary, one per stock and\n"
    "    kind of trade, for example:\n"
    "\n"
    "    Result {\n"
    "      is_success: True,\n"
    "      message: None,\n"
    "      data: [RealizedSummary {\n"
    "        start_date: \"20240102\",\n"
    "        end_date: \"20240102\",\n"
    "        branch_no: \"6460\",\n"
    "        account: \"1234567\",\n"
    "        stock_no: \"2881\",\n"
    "        buy_sell: Sell,\n"
    "        order_type: Stock,\n"
    "        filled_qty: 1000,\n"
    "        filled_avg_price: 68.0,\n"
    "        realized_profit_and_loss: 1650,\n"
    "    }]\n"
    "    }\n";

constexpr const char* kQuerySettlementDoc =
    "Check account\u2019s settlement amount\n"
    "\n"
    "Args:\n"
    "    account (Account): the ordering account\n"
    "    range (str): the period, \"0d\" (today) or \"3d\" (the last three days)\n"
    "\n"
    "Returns:\n"
    "    CustomReturnType: on success `data` holds a SettlementData: the account and one\n"
    "    Settlement per day, for example:\n"
    "\n"
    "    Result {\n"
    "      is_success: True,\n"
    "      message: None,\n"
    "      data: SettlementData {\n"
    "        account: AccountRes {\n"
    "            branch_no: \"6460\",\n"
    "            account: \"1234567\",\n"
    "        },\n"
    "        details: [\n"
    "            Settlement {\n"
    "                date: \"20240102\",\n"
    "                settlement_date: \"20240104\",\n"
    "                buy_value: 66000,\n"
    "                buy_fee: 94,\n"
    "                buy_settlement: -66094,\n"
    "                ...\n"
    "                total_settlement_amount: -66094,\n"
    "                currency: \"NTD\",\n"
    "            },\n"
    "        ],\n"
    "    }\n"
    "    }\n";

// The ... lines in this example and the following ones stand for fields left out of the example.
constexpr const char* kMaintenanceDoc =
    "Check account\u2019s maintenance data\n"
    "\n"
    "Args:\n"
    "    account (Account): the ordering account\n"
    "\n"
    "Returns:\n"
    "    CustomReturnType: on success `data` holds a MaintenanceData: a MaintenanceSummary of\n"
    "    the account and one MaintenanceDetail per margin or short position, for example:\n"
    "\n"
    "    Result {\n"
    "      is_success: True,\n"
    "      message: None,\n"
    "      data: MaintenanceData {\n"
    "        date: \"20240102\",\n"
    "        branch_no: \"6460\",\n"
    "        account: \"1234567\",\n"
    "        maintenance_summary: MaintenanceSummary {\n"
    "            margin_value: 158000,\n"
    "            shortsell_value: 0,\n"
    "            ...\n"
    "            maintenance_ratio: 167,\n"
    "        },\n"
    "        maintenance_detail: [\n"
    "            MaintenanceDetail {\n"
    "                stock_no: \"2881\",\n"
    "                ...\n"
    "            },\n"
    "        ],\n"
    "    }\n"
    "    }\n";

// The odd-lot figures sit in a nested InventoryOdd under odd rather than in more top-level fields,
// which is why lastday_qty appears at both levels.
constexpr const char* kInventoriesDoc =
    "Check your inventories data and transactions record\n"
    "\n"
    "Args:\n"
    "    account (Account): the ordering account\n"
    "\n"
    "Returns:\n"
    "    CustomReturnType: on success `data` is a list of Inventory, one per stock and kind of\n"
    "    position, each with the board-lot figures and the odd-lot ones under `odd`, for\n"
    "    example:\n"
    "\n"
    "    Result {\n"
    "      is_success: True,\n"
    "      message: None,\n"
    "      data: [Inventory {\n"
    "        date: \"20240102\",\n"
    "        account: \"1234567\",\n"
    "        branch_no: \"6460\",\n"
    "        stock_no: \"2881\",\n"
    "        order_type: Stock,\n"
    "        lastday_qty: 2000,\n"
    "        buy_qty: 0,\n"
    "        ...\n"
    "        tradable_qty: 2000,\n"
    "        ...\n"
    "        odd: InventoryOdd {\n"
    "            lastday_qty: 0,\n"
    "            ...\n"
    "        },\n"
    "    }]\n"
    "    }\n";

// Like settlement and maintenance, bank_remain gives a single record in data, not a list.
constexpr const char* kBankRemainDoc =
    "Query bank remains balance\n"
    "\n"
    "Args:\n"
    "    account (Account): the ordering account\n"
    "\n"
    "Returns:\n"
    "    CustomReturnType: on success `data` holds a BankRemain, for example:\n"
    "\n"
    "    Result {\n"
    "      is_success: True,\n"
    "      message: None,\n"
    "      data: BankRemain {\n"
    "        branch_no: \"6460\",\n"
    "        account: \"1234567\",\n"
    "        currency: \"NTD\",\n"
    "        balance: 250000,\n"
    "        available_balance: 183906,\n"
    "    }\n"
    "    }\n";

// Seven entries, six of them instantiating account_query with the same signature that heads the
// entry, so the parameter table matched at call time is the one the entry is registered under;
// only settlement, with its extra range, uses its own function. keyword_method turns each function
// pointer into the entry point the table stores. A new account-only query needs just one more
// entry naming its signature and the core member function.
const MethodSpec kAccountingMethods[] = {
    {signatures::kUnrealizedGainsAndLoses,
     keyword_method<&account_query<signatures::kUnrealizedGainsAndLoses, &TradingSdk::unrealized_gains_and_loses>>(),
     kKeywordFlags, kUnrealizedDoc},
    {signatures::kRealizedGainsAndLoses,
     keyword_method<&account_query<signatures::kRealizedGainsAndLoses, &TradingSdk::realized_gains_and_loses>>(),
     kKeywordFlags, kRealizedDoc},
    {signatures::kRealizedGainsAndLosesSummary,
     keyword_method<&account_query<signatures::kRealizedGainsAndLosesSummary,
                                   &TradingSdk::realized_gains_and_loses_summary>>(),
     kKeywordFlags, kRealizedSummaryDoc},
    {signatures::kQuerySettlement, keyword_method<&query_settlement>(), kKeywordFlags, kQuerySettlementDoc},
    {signatures::kMaintenance, keyword_method<&account_query<signatures::kMaintenance, &TradingSdk::maintenance>>(),
     kKeywordFlags, kMaintenanceDoc},
    {signatures::kInventories, keyword_method<&account_query<signatures::kInventories, &TradingSdk::inventories>>(),
     kKeywordFlags, kInventoriesDoc},
    {signatures::kBankRemain, keyword_method<&account_query<signatures::kBankRemain, &TradingSdk::bank_remain>>(),
     kKeywordFlags, kBankRemainDoc},
};

// basic_size is the size of Instance<Accounting>, the storage each Python object of the class is
// given, not of the bare Accounting; dealloc<Accounting> is the matching release.
const ClassSpec kAccountingClass{
    .name = "Accounting",
    .doc = "Stock account data query\n\nFunction include : inventories(), realized_gains_and_loses(), "
           "maintenance().....etc",
    .basic_size = sizeof(Instance<Accounting>),
    .methods = kAccountingMethods,
    .dealloc = &dealloc<Accounting>,
};

}  // namespace

// Defined here rather than in the header, so that kAccountingClass and everything above in the
// unnamed namespace stay local to this file; other code reaches the class table only through
// BoundClass<Accounting>::spec().
const ClassSpec& BoundClass<py_model::Accounting>::spec() noexcept { return kAccountingClass; }

}  // namespace pymod
