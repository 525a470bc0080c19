/*
 * Checks how OrderResult::deserialize turns an order reply into its fields, reading either a keyed
 * object or a 32-value array. The tests start from a seven-key order built by minimal_order and
 * change or add keys with `with`. They cover the fallbacks for status, time and error text, and
 * the market type rule built from domn, lino and sess with its "TAIEMG" override and info log.
 * They also pin the exact decoder error texts, the list reader that fails as a whole, and the
 * multiline text against a golden file.
 */
#include "records/order_result.hpp"

#include <gtest/gtest.h>

#include "core/log.hpp"
#include "records/text_form.hpp"
#include "records/golden_file.hpp"

namespace sdk_core::records {
namespace {

// The seven required keys.
json minimal_order() {
    // With domn 1, lino 0 and sess 0 this order falls under the Common market rule, and the number
    // in comp comes out as the string "6460" in branch_no.
    return json::parse(R"({"domn":1,"date":"20240115","lino":0,"sess":0,"txse":"00012","comp":6460,"sett":"9801234"})");
}

// The order with keys added or replaced (a null in the patch is kept as a null value).
json with(json base, std::string_view patch) {
    // The base is taken by value, so the caller's order is left unchanged and every table row can
    // start again from a fresh minimal order.
    const json changes = json::parse(patch);
    // Each top-level key is replaced whole, with no deep merge, so a patch can also swap a value's
    // type to test the decoder errors.
    for (const auto& [key, value] : changes.items()) base[key] = value;
    return base;
}

// The first n values of a full order in key order; past the 32nd, extra values.
json order_values(std::size_t n) {
    // These 32 values follow the key order listed in the array-form test, so a prefix of n values
    // reads like the first n keys of a full order.
    const json full = json::parse(
        R"([0,1,"d",0,0,"t",6460,"s","c",0,"TAI","2330",1,0,12.5,1000,0,10,0,0,13.0,1000,1000,0,0,1000,12.5,"u","a","b","e","f"])");
    json values = json::array();
    // Positions past the end of `full` get the number 1, which lets order_values(33) build an
    // array one value longer than the decoder accepts.
    for (std::size_t i = 0; i < n; ++i) values.push_back(i < full.size() ? full[i] : json(1));
    return values;
}

// Only the required keys are present: last_time falls back to an empty string rather than an empty
// optional, and is_pre_order is false because txst is absent.
TEST(OrderResult, RequiredKeysAloneGiveEmptyOptionalsAndDefaults) {
    auto order = OrderResult::deserialize(minimal_order());
    ASSERT_TRUE(order) << order.error().text;
    EXPECT_EQ(order->date, "20240115");
    EXPECT_EQ(order->seq_no, "00012");
    EXPECT_EQ(order->branch_no, "6460");
    EXPECT_EQ(order->account, "9801234");
    EXPECT_EQ(order->market_type, MarketType::Common);
    EXPECT_FALSE(order->is_pre_order);
    EXPECT_EQ(order->last_time, "");
    EXPECT_FALSE(order->function_type || order->order_no || order->asset_type || order->market ||
                 order->stock_no || order->buy_sell || order->price_type || order->price || order->quantity ||
                 order->time_in_force || order->order_type || order->status || order->after_price_type ||
                 order->after_price || order->unit || order->after_qty || order->filled_qty ||
                 order->filled_money || order->before_qty || order->before_price || order->user_def ||
                 order->error_message);
}

// One row patches the minimal order and lists the four fields it expects after decoding.
struct ConversionCase {
    std::string_view name;
    std::string_view patch;
    bool is_pre_order;
    std::optional<std::int32_t> status;
    std::string last_time;
    std::optional<std::string> error_message;
};

// The rows pin three rules. is_pre_order is true only for txst 0. tttm is used when present and
// not null, otherwise txtm, otherwise an empty string. txec wins over ttec whenever it is present,
// even when it is empty.
TEST(OrderResult, ConversionPicksStatusTimeAndErrorText) {
    const ConversionCase cases[] = {
        {"status 0 is a pre-order", R"({"txst":0})", true, 0, "", std::nullopt},
        {"status 3 is not", R"({"txst":3})", false, 3, "", std::nullopt},
        {"status null", R"({"txst":null})", false, std::nullopt, "", std::nullopt},
        {"both times: tttm wins", R"({"tttm":"A","txtm":"B"})", false, std::nullopt, "A", std::nullopt},
        {"txtm alone", R"({"txtm":"B"})", false, std::nullopt, "B", std::nullopt},
        {"tttm null falls back", R"({"tttm":null,"txtm":"B"})", false, std::nullopt, "B", std::nullopt},
        {"both times null", R"({"tttm":null,"txtm":null})", false, std::nullopt, "", std::nullopt},
        {"both errors: txec wins", R"({"txec":"X","ttec":"T"})", false, std::nullopt, "", "X"},
        {"ttec alone", R"({"ttec":"T"})", false, std::nullopt, "", "T"},
        {"empty txec still wins", R"({"txec":"","ttec":"T"})", false, std::nullopt, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row rebuilds the minimal order, so patches never add up from one row to the next.
        auto order = OrderResult::deserialize(with(minimal_order(), c.patch));
        ASSERT_TRUE(order) << order.error().text;
        EXPECT_EQ(order->is_pre_order, c.is_pre_order);
        EXPECT_EQ(order->status, c.status);
        EXPECT_EQ(order->last_time, c.last_time);
        EXPECT_EQ(order->error_message, c.error_message);
    }
}

// domain, unit and session are written into domn, lino and sess; market goes into mark only when
// it is set.
struct MarketCase {
    std::int32_t domain, unit, session;
    std::optional<std::string> market;
    MarketType expected;
    std::string_view log;  // the info record, or empty when none is written
};

// Only four domn 1 combinations are defined: lino 0 with sess 0 gives Common, lino 30 with sess 0
// gives Fixing, lino 20 with sess 1 gives Odd, and lino 20 with sess 0 gives IntradayOdd. Every
// other combination is either UnDefined or UnSupported, and each writes one info record naming all
// three values. An exact "TAIEMG" in mark then overrides the result: lino 20 gives EmgOdd and any
// other lino gives Emg. The base rule's log record is still written, as the 2/20/9 row shows.
// "taiemg" and "TAIEMG " do not match and leave Odd.
TEST(OrderResult, MarketTypeRuleAndEmergingOverride) {
    const MarketCase cases[] = {
        {1, 0, 0, std::nullopt, MarketType::Common, ""},
        {1, 30, 0, std::nullopt, MarketType::Fixing, ""},
        {1, 20, 1, std::nullopt, MarketType::Odd, ""},
        {1, 20, 0, std::nullopt, MarketType::IntradayOdd, ""},
        {1, 30, 1, std::nullopt, MarketType::UnDefined, "undefined MarketType. domn=1, lino=30, sess=1"},
        {7, 3, 61, std::nullopt, MarketType::UnSupported, "unsupported MarketType. domn=7, lino=3, sess=61"},
        {1, 0, 50, std::nullopt, MarketType::UnSupported, "unsupported MarketType. domn=1, lino=0, sess=50"},
        {1, 80, 0, std::nullopt, MarketType::UnSupported, "unsupported MarketType. domn=1, lino=80, sess=0"},
        {1, 10, 7, std::nullopt, MarketType::UnSupported, "unsupported MarketType. domn=1, lino=10, sess=7"},
        {2, 12, 0, std::nullopt, MarketType::UnSupported, "unsupported MarketType. domn=2, lino=12, sess=0"},
        {2, 0, 0, std::nullopt, MarketType::UnDefined, "undefined MarketType. domn=2, lino=0, sess=0"},
        {2, 10, 0, std::nullopt, MarketType::UnDefined, "undefined MarketType. domn=2, lino=10, sess=0"},
        {-1, -20, -3, std::nullopt, MarketType::UnDefined, "undefined MarketType. domn=-1, lino=-20, sess=-3"},
        {1, 0, 0, "TAI", MarketType::Common, ""},
        {1, 20, 0, "TAIEMG", MarketType::EmgOdd, ""},
        {1, 0, 0, "TAIEMG", MarketType::Emg, ""},
        {2, 20, 9, "TAIEMG", MarketType::EmgOdd, "undefined MarketType. domn=2, lino=20, sess=9"},
        {2, 0, 0, "TAIEMG", MarketType::Emg, "undefined MarketType. domn=2, lino=0, sess=0"},
        {1, 0, 61, "TAIEMG", MarketType::Emg, "unsupported MarketType. domn=1, lino=0, sess=61"},
        {1, 20, 1, "taiemg", MarketType::Odd, ""},
        {1, 20, 1, "TAIEMG ", MarketType::Odd, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.domain << "/" << c.unit << "/" << c.session << " "
                                          << c.market.value_or("(none)"));
        // The capture is made anew for each row, so entries() sees only the records written by
        // this row's decoding.
        log::Capture capture;
        json input = minimal_order();
        input["domn"] = c.domain;
        input["lino"] = c.unit;
        input["sess"] = c.session;
        if (c.market) input["mark"] = *c.market;
        auto order = OrderResult::deserialize(input);
        ASSERT_TRUE(order) << order.error().text;
        EXPECT_EQ(order->market_type, c.expected);
        // mark is kept exactly as sent, including case and trailing blanks, whatever market type
        // it led to.
        EXPECT_EQ(order->market, c.market);
        auto entries = capture.entries();
        if (c.log.empty()) {
            EXPECT_TRUE(entries.empty());
        } else {
            // Exactly one record is expected, at Info level and on the order result target, so a
            // second log line per order would fail here.
            ASSERT_EQ(entries.size(), 1u);
            EXPECT_EQ(entries[0].level, log::Level::Info);
            EXPECT_EQ(entries[0].target, kOrderResultLogTarget);
            EXPECT_EQ(entries[0].message, c.log);
        }
    }
}

// The input repeats txse, and the parsed object keeps the later value "second". comp 6460.0 prints
// without a fraction in branch_no. The integer 12 in txpr is accepted as price 12.0. The losh code
// 7 gives BSAction::UnDefined and writes an info record. A null txtr leaves order_type empty. txem
// holds 9000000000, which is past 32 bits. The key "unknown" is ignored.
TEST(OrderResult, ValuesKeepTheirWireMeaning) {
    log::Capture capture;
    auto order = OrderResult::deserialize(json::parse(
        R"({"domn":1,"date":"d","lino":0,"sess":0,"txse":"first","comp":6460.0,"sett":"s","txse":"second",
            "txpr":12,"txsh":1000,"losh":7,"txtr":null,"ttpt":21,"txem":9000000000,"unknown":[1,2],"mark":"TAI"})"));
    ASSERT_TRUE(order) << order.error().text;
    EXPECT_EQ(order->seq_no, "second");
    EXPECT_EQ(order->branch_no, "6460");
    EXPECT_EQ(order->price, 12.0);
    EXPECT_EQ(order->quantity, 1000);
    EXPECT_EQ(order->buy_sell, BSAction::UnDefined);
    EXPECT_FALSE(order->order_type);
    EXPECT_EQ(order->after_price_type, PriceType::Reference);
    EXPECT_EQ(order->filled_money, 9000000000);
    EXPECT_TRUE(capture.contains(log::Level::Info, "sdk_core::zelvo::models", "7, parse BSAction Undefined Enum"));
}

// The array is built from the golden object in the 32-key order below, so both decodings can match
// only if the array reader maps every position to the same field as the object key.
TEST(OrderResult, ArrayFormDecodesLikeTheObject) {
    const json object = json::parse(testing::read_golden("order_result_full.json"));
    const char* const keys[] = {"_oxtp", "domn", "date", "lino", "sess", "txse", "comp", "sett",
                                "comm",  "asty", "mark", "symb", "losh", "txpt", "txpr", "txsh",
                                "txcn",  "txst", "txtr", "ttpt", "txvp", "txun", "txvs", "txex",
                                "txem",  "ttov", "ttor", "clor", "tttm", "txtm", "ttec", "txec"};
    json array = json::array();
    // at() throws if the golden object lacks one of the keys, so the golden file must carry all
    // 32.
    for (const char* key : keys) array.push_back(object.at(key));
    auto from_object = OrderResult::deserialize(object);
    auto from_array = OrderResult::deserialize(array);
    ASSERT_TRUE(from_object) << from_object.error().text;
    ASSERT_TRUE(from_array) << from_array.error().text;
    // Comparing the multiline text checks every printed field at once instead of each field
    // separately.
    EXPECT_EQ(to_multiline(*from_array), to_multiline(*from_object));
}

// input is the value passed to deserialize as is, and error is the exact text expected in
// error().text.
struct FailureCase {
    std::string_view name;
    json input;
    std::string_view error;
};

// Numbers are typed strictly: comp needs a number, integer fields refuse fractions and strings,
// and each field has its own range, such as i32 for txex. A null required key is a type error,
// while an absent one is "missing field". The first absent key is reported in declared order, so
// domn comes before lino and sett. Wrong types are met in key byte order, so asty is reported
// before txsh. In array form, a short array may fill some missing trailing slots with defaults,
// and the reported length counts those slots. With 12 values, losh and txpt are filled and txpr
// fails at 14.
TEST(OrderResult, DecodingFailuresReportTheDecoderText) {
    json without_sett = minimal_order();
    // Erasing the key, unlike patching in a null, tests the absent-field message instead of the
    // null-type message.
    without_sett.erase("sett");
    const FailureCase cases[] = {
        {"branch as a string", with(minimal_order(), R"({"comp":"6460"})"),
         R"(invalid type: string "6460", expected f64)"},
        {"quantity with a fraction", with(minimal_order(), R"({"txsh":1000.5})"),
         "invalid type: floating point `1000.5`, expected i64"},
        {"filled quantity beyond i32", with(minimal_order(), R"({"txex":3000000000})"),
         "invalid value: integer `3000000000`, expected i32"},
        {"code beyond i64", with(minimal_order(), R"({"losh":18446744073709551615})"),
         "invalid value: integer `18446744073709551615`, expected i64"},
        {"code as a string", with(minimal_order(), R"({"txpt":"0"})"), R"(invalid type: string "0", expected i64)"},
        {"required key null", with(minimal_order(), R"({"sett":null})"), "invalid type: null, expected a string"},
        {"required key absent", without_sett, "missing field `sett`"},
        {"first absent key in declared order", json::parse(R"({"date":"d","sess":0,"txse":"t","comp":1})"),
         "missing field `domn`"},
        {"first wrong key in byte order", with(minimal_order(), R"({"txsh":"x","asty":"y"})"),
         R"(invalid type: string "y", expected i32)"},
        {"a string", json("order"), R"(invalid type: string "order", expected struct OrderResultHidden)"},
        {"null", json(nullptr), "invalid type: null, expected struct OrderResultHidden"},
        {"31 values", order_values(31), "invalid length 31, expected struct OrderResultHidden with 32 elements"},
        {"12 values: two code defaults, then fails at 14", order_values(12),
         "invalid length 14, expected struct OrderResultHidden with 32 elements"},
        {"18 values: two code defaults, then fails at 20", order_values(18),
         "invalid length 20, expected struct OrderResultHidden with 32 elements"},
        {"16 values: txcn defaults, then fails at 17", order_values(16),
         "invalid length 17, expected struct OrderResultHidden with 32 elements"},
        {"33 values", order_values(33), "invalid length 33, expected fewer elements in array"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto order = OrderResult::deserialize(c.input);
        ASSERT_FALSE(order);
        EXPECT_EQ(order.error().text, c.error);
    }
}

TEST(OrderResult, ListReaderKeepsOrderAndFailsAsAWhole) {
    // An empty array decodes to an empty list, not an error.
    auto empty = read_order_result_list(json::array());
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());

    // The two elements differ only in txse, so the seq_no checks below show that the list keeps
    // input order.
    json two = json::array({with(minimal_order(), R"({"txse":"1"})"), with(minimal_order(), R"({"txse":"2"})")});
    auto list = read_order_result_list(two);
    ASSERT_TRUE(list) << list.error().text;
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0].seq_no, "1");
    EXPECT_EQ((*list)[1].seq_no, "2");

    json third_bad = two;
    json bad = minimal_order();
    bad.erase("sett");
    third_bad.push_back(bad);
    // A bad element anywhere fails the whole list with that element's own error text, and no
    // partial list is returned.
    EXPECT_EQ(read_order_result_list(third_bad).error().text, "missing field `sett`");
    // A single order object is not accepted as a list.
    EXPECT_EQ(read_order_result_list(minimal_order()).error().text, "invalid type: map, expected a sequence");
}

TEST(OrderResult, FullOrderMatchesItsGoldenText) {
    auto order = OrderResult::deserialize(json::parse(testing::read_golden("order_result_full.json")));
    ASSERT_TRUE(order) << order.error().text;
    // The golden text fixes the exact multiline layout, so any change in field names, order or
    // formatting breaks this test.
    EXPECT_EQ(to_multiline(*order), testing::read_golden("order_result_full.txt"));
}

}  // namespace
}  // namespace sdk_core::records
