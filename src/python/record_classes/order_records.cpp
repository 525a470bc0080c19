// order_records.cpp
//
// The Python classes of the order records: OrderResult and the two change requests made from
// it. Every attribute can be read and written, so that a program can adjust a record before
// handing it back to a Stock method. Only OrderResult has a text of its own; the requests show
// the interpreter's default object text.
#include <array>
#include <string_view>

#include "python/record_classes/record_class.hpp"
#include "records/modify_price.hpp"
#include "records/modify_quantity.hpp"
#include "records/order_result.hpp"

namespace pymod {

namespace records = sdk_core::records;

template <>
struct RecordClass<records::OrderResult> {
    static constexpr Access access = Access::ReadWrite;
    static constexpr TextForm text_form = TextForm::Own;
    static constexpr AttributeDoc docs[] = {
        {"date", "日期 v"},
        {"branch_no", "帳號"},
        {"account", "帳號"},
        {"order_no", "委託書號 v"},
        {"asset_type", "資產類別"},
        {"market", "市場 v"},
        {"market_type", "市場"},
        {"stock_no", "商品代碼 v"},
        {"buy_sell", "買賣別  v"},
        {"price", "價格 v"},
        {"time_in_force", "條件別 v"},
        {"order_type", "交易別"},
        {"is_pre_order", "是否預約單"},
        {"status", "狀態"},
        {"after_price_type", "異動後委託價格別"},
        {"after_price", "有效價格"},
        {"unit", "交易單位"},
        {"after_qty", "有效股數"},
        {"filled_qty", "成交股/口數 v"},
        {"filled_money", "成交價金"},
        {"before_qty", "原始有效股數"},
        {"before_price", "原始有效價格"},
        {"last_time", "異動時間"},
    };
};
template struct RecordBinding<records::OrderResult>;

template <>
struct RecordClass<records::ModifyPrice> {
    static constexpr Access access = Access::ReadWrite;
    static constexpr TextForm text_form = TextForm::Default;
    static constexpr AttributeDoc docs[] = {
        {"txse", "委託單號"},  {"order_no", "委託書號"},       {"date", "日期"},
        {"asty", "資產類別"},  {"stock_no", "商品代碼"},       {"new_price", "異動後有效價格"},
        {"new_price_type", "價格別異動"},
    };
};
template struct RecordBinding<records::ModifyPrice>;

template <>
struct RecordClass<records::ModifyQuantity> {
    static constexpr Access access = Access::ReadWrite;
    static constexpr TextForm text_form = TextForm::Default;
    static constexpr AttributeDoc docs[] = {
        {"txse", "委託單號"}, {"order_no", "委託書號"}, {"date", "日期"},
        {"asty", "資產類別"}, {"stock_no", "商品代碼"}, {"new_quantity", "異動後有效總量"},
    };
};
template struct RecordBinding<records::ModifyQuantity>;

}  // namespace pymod
