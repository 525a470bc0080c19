/*
 * Checks the trading enums and their readers: each variant's position, name, written code and fmt
 * output, how the JSON readers map integer codes, and number_to_string. expect_variants walks
 * all_variants<E>() in order against a table of rows. The outcome overloads turn any reader's
 * result into one string, so required and optional readers share the single kReadCases table. The
 * read test opens a fresh log capture for each case and checks that one Info record appears
 * exactly when the case names one.
 */
#include "records/enums.hpp"

#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "core/log.hpp"

namespace sdk_core::records {
namespace {

// name is what both variant_name and fmt must give; code is what wire_code must give.
struct VariantRow {
    std::string_view name;
    std::string_view code;
};

// Rows in position order: the position is the Python integer value, so order matters.
template <class E>
void expect_variants(const std::vector<VariantRow>& rows) {
    auto variants = all_variants<E>();
    // Sizes are asserted first, so the loop below never indexes rows past its end.
    ASSERT_EQ(variants.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        // The position is not the code: for PriceType, Market is position 1 but writes code "10".
        EXPECT_EQ(static_cast<std::size_t>(variants[i]), i);
        EXPECT_EQ(variant_name(variants[i]), rows[i].name);
        EXPECT_EQ(wire_code(variants[i]), rows[i].code);
        // Formatting with fmt must give the same text as variant_name.
        EXPECT_EQ(fmt::format("{}", variants[i]), rows[i].name);
    }
}

TEST(Enums, PositionsNamesAndWrittenCodes) {
    // UnSupported and UnDefined are always the last two positions, and each writes its own name as
    // its code.
    expect_variants<BSAction>({{"Buy", "1"}, {"Sell", "2"}, {"UnSupported", "UnSupported"}, {"UnDefined", "UnDefined"}});
    expect_variants<TimeInForce>({{"ROD", "0"}, {"FOK", "10"}, {"IOC", "20"}, {"UnSupported", "UnSupported"},
                                  {"UnDefined", "UnDefined"}});
    expect_variants<OrderType>({{"Stock", "0"}, {"Margin", "3"}, {"Short", "4"}, {"SBL", "6"}, {"DayTrade", "10"},
                                {"UnSupported", "UnSupported"}, {"UnDefined", "UnDefined"}});
    expect_variants<PriceType>({{"Limit", "0"}, {"Market", "10"}, {"LimitUp", "1"}, {"LimitDown", "2"},
                                {"Reference", "21"}, {"UnSupported", "UnSupported"}, {"UnDefined", "UnDefined"}});
    // Several MarketType variants share a code (Odd, IntradayOdd and EmgOdd all write "20"; Common
    // and Emg both write "0"), so a code alone does not pick out one of these variants.
    expect_variants<MarketType>({{"Common", "0"}, {"Fixing", "30"}, {"Odd", "20"}, {"IntradayOdd", "20"},
                                 {"Emg", "0"}, {"EmgOdd", "20"}, {"UnSupported", "UnSupported"},
                                 {"UnDefined", "UnDefined"}});
    // Codes need not rise with position: BatchOrderList (120) comes before BatchOrderDetail (100).
    expect_variants<FunctionType>({{"NewOrder", "0"}, {"ModifyPrice", "15"}, {"ModifyQuantity", "20"},
                                   {"CancelOrder", "30"}, {"BatchOrderList", "120"}, {"BatchOrderDetail", "100"},
                                   {"UnSupported", "UnSupported"}, {"UnDefined", "UnDefined"}});
}

// Each reader's outcome as one text: the variant name, "None", or "error: " and the failure text.
template <class T>
std::string outcome(const DecodeResult<T>& r) {
    // The "error: " prefix keeps a failure from matching any variant name in the table.
    if (!r) return "error: " + r.error().text;
    return std::string(variant_name(*r));
}
// Both templates match an optional result; partial ordering picks this more specialized overload
// for DecodeResult<std::optional<T>>.
template <class T>
std::string outcome(const DecodeResult<std::optional<T>>& r) {
    if (!r) return "error: " + r.error().text;
    // An empty optional, which the _opt readers give for JSON null, reads as "None".
    return *r ? std::string(variant_name(**r)) : "None";
}

using Reader = std::function<std::string(const json&)>;
// Each constant wraps one reader so that a table row can name it.
const Reader kBSAction = [](const json& v) { return outcome(parse_bs_action(v)); };
const Reader kBSActionOpt = [](const json& v) { return outcome(parse_bs_action_opt(v)); };
const Reader kOrderType = [](const json& v) { return outcome(parse_order_type(v)); };
const Reader kOrderTypeOpt = [](const json& v) { return outcome(parse_order_type_opt(v)); };
const Reader kPriceTypeOpt = [](const json& v) { return outcome(parse_price_type_opt(v)); };
const Reader kTimeInForceOpt = [](const json& v) { return outcome(parse_time_in_force_opt(v)); };

struct ReadCase {
    std::string_view name;
    // A reference to one of the Reader constants above; they are defined earlier in this file, so
    // they are built before kReadCases.
    const Reader& reader;
    std::string_view input;
    std::string_view result;
    std::string_view info;  // the expected info record, empty when none
};

// Integer codes that match no variant become either UnSupported (BSAction 3 and 102) or UnDefined
// (BSAction 0, 100 and 103), and each logs once. Non-integer JSON fails and logs nothing.
// 9223372036854775808 is one past the i64 maximum, so it fails as an invalid value, while the
// maximum itself reads as UnDefined.
const ReadCase kReadCases[] = {
    {"buy", kBSAction, "1", "Buy", ""},
    {"sell", kBSAction, "2", "Sell", ""},
    {"unsupported bs 3", kBSAction, "3", "UnSupported", "3, parse BSAction UnSupported Enum"},
    {"unsupported bs 102", kBSAction, "102", "UnSupported", "102, parse BSAction UnSupported Enum"},
    {"undefined bs 100", kBSAction, "100", "UnDefined", "100, parse BSAction Undefined Enum"},
    {"undefined bs 103", kBSActionOpt, "103", "UnDefined", "103, parse BSAction Undefined Enum"},
    {"undefined bs 0", kBSAction, "0", "UnDefined", "0, parse BSAction Undefined Enum"},
    {"bs null required", kBSAction, "null", "error: invalid type: null, expected i64", ""},
    {"bs null optional", kBSActionOpt, "null", "None", ""},
    {"bs code as text", kBSAction, R"("1")", R"(error: invalid type: string "1", expected i64)", ""},
    {"bs fraction", kBSActionOpt, "1.5", "error: invalid type: floating point `1.5`, expected i64", ""},
    {"bs boolean", kBSAction, "true", "error: invalid type: boolean `true`, expected i64", ""},
    {"bs array", kBSAction, "[1]", "error: invalid type: sequence, expected i64", ""},
    {"bs object", kBSAction, "{}", "error: invalid type: map, expected i64", ""},
    {"bs beyond i64", kBSAction, "9223372036854775808",
     "error: invalid value: integer `9223372036854775808`, expected i64", ""},
    {"bs i64 max", kBSAction, "9223372036854775807", "UnDefined",
     "9223372036854775807, parse BSAction Undefined Enum"},
    {"stock", kOrderType, "0", "Stock", ""},
    {"stock optional", kOrderTypeOpt, "0", "Stock", ""},
    {"day trade", kOrderType, "10", "DayTrade", ""},
    {"sbl", kOrderType, "6", "SBL", ""},
    {"unsupported order type", kOrderTypeOpt, "13", "UnSupported", "13, parse OrderType UnSupported Enum"},
    {"undefined order type", kOrderType, "1", "UnDefined", "1, parse OrderType Undefined Enum"},
    {"order type code as text", kOrderType, R"("0")", R"(error: invalid type: string "0", expected i64)", ""},
    {"order type null optional", kOrderTypeOpt, "null", "None", ""},
    {"limit", kPriceTypeOpt, "0", "Limit", ""},
    {"limit up", kPriceTypeOpt, "1", "LimitUp", ""},
    {"market", kPriceTypeOpt, "10", "Market", ""},
    {"reference", kPriceTypeOpt, "21", "Reference", ""},
    {"unsupported price type", kPriceTypeOpt, "41", "UnSupported", "41, parse PriceType UnSupported Enum"},
    {"undefined price type", kPriceTypeOpt, "3", "UnDefined", "3, parse PriceType Undefined Enum"},
    {"price type null", kPriceTypeOpt, "null", "None", ""},
    {"rod", kTimeInForceOpt, "0", "ROD", ""},
    {"ioc", kTimeInForceOpt, "20", "IOC", ""},
    {"unsupported time in force", kTimeInForceOpt, "100", "UnSupported", "100, parse TimeInForce UnSupported Enum"},
    {"negative time in force", kTimeInForceOpt, "-1", "UnDefined", "-1, parse TimeInForce Undefined Enum"},
    {"time in force null", kTimeInForceOpt, "null", "None", ""},
};

TEST(Enums, ReadersMapCodesAndLogUnknownOnes) {
    for (const auto& c : kReadCases) {
        SCOPED_TRACE(c.name);
        // The capture is made inside the loop, so entries holds only what this one read logged.
        log::Capture capture;
        EXPECT_EQ(c.reader(json::parse(c.input)), c.result);
        auto entries = capture.entries();
        // An empty info means no log record at all, and this holds for failures and for None too.
        if (c.info.empty()) {
            EXPECT_TRUE(entries.empty());
        } else {
            // Asserted, so entries[0] is only read when exactly one record exists.
            ASSERT_EQ(entries.size(), 1u);
            EXPECT_EQ(entries[0].level, log::Level::Info);
            EXPECT_EQ(entries[0].target, "sdk_core::zelvo::models");
            EXPECT_EQ(entries[0].message, c.info);
        }
    }
}

TEST(Enums, NumberToStringWritesShortestPlainDigits) {
    struct Case {
        std::string_view input, result;
    };
    // Whole floats drop their fraction (6460.0 gives "6460"), and exponents are written out in
    // plain digits (1e-7 gives "0.0000001"). Integers beyond double precision pass through a
    // double and come back as its shortest digits padded with zeros: 18446744073709551615 gives
    // 18446744073709552000. Negative zero keeps its sign. Only JSON numbers are accepted.
    constexpr Case kCases[] = {
        {"6460", "6460"},
        {"6460.0", "6460"},
        {"12.5", "12.5"},
        {"0.1", "0.1"},
        {"-3", "-3"},
        {"-0.0", "-0"},
        {"1e-7", "0.0000001"},
        {"1e21", "1000000000000000000000"},
        {"18446744073709551615", "18446744073709552000"},
        {"12345678901234567890", "12345678901234567000"},
        {R"("6460")", R"(error: invalid type: string "6460", expected f64)"},
        {"null", "error: invalid type: null, expected f64"},
        {"true", "error: invalid type: boolean `true`, expected f64"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.input);
        auto r = number_to_string(json::parse(c.input));
        // Success and failure are compared through one string, so one table covers both.
        EXPECT_EQ(r ? *r : "error: " + r.error().text, c.result);
    }
}

}  // namespace
}  // namespace sdk_core::records
