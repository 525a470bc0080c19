/*
 * Tests how reply rows become Inventory records. A malformed row fails the whole list through
 * collect_rows, and the odd-share part is kept only for stock orders. At the reply level, missing
 * rows give an empty list and non-array rows fail. The multi-line text form is compared with a
 * stored golden text. Each test row is built from one complete row with per-test changes merged
 * in, so a case differs from a valid row only where it means to.
 */
#include "records/inventory.hpp"

#include <gtest/gtest.h>

#include "records/decode.hpp"
#include "records/golden_file.hpp"
#include "records/reply_rows.hpp"
#include "records/text_form.hpp"

namespace sdk_core::records {
namespace {

// A complete row: own keys, whole-share figures 1..9, odd-share figures 11..19.
json base_row() {
    // The figures are distinct so a test can tell which field each key landed in. For example,
    // "fsda" 1 becomes lastday_qty and "fsde" 11 becomes odd.lastday_qty. "fsno" 0 reads as
    // OrderType::Stock.
    return json::parse(R"({
        "comp": 6460, "date": "20240105", "fsno": 0, "ptid": "1234567", "symb": "2330",
        "fsda": 1, "fsdo": 2, "fsdr": 3, "fsdm": 4, "fsdz": 5, "fsca": 6, "fsco": 7, "fscr": 8, "fscm": 9,
        "fsde": 11, "fsdb": 12, "fsdv": 13, "fsdn": 14, "fsdw": 15, "fsce": 16, "fscb": 17, "fscv": 18, "fscn": 19
    })");
}

// base_row() with `changes` merged in; a null in `changes` removes the key.
json row_with(const json& changes) {
    json row = base_row();
    // Non-null values overwrite a key or add a new one, such as "fsxx". A null erases the key, and
    // erasing an absent key does nothing.
    for (const auto& [key, value] : changes.items()) {
        if (value.is_null()) row.erase(key);
        else row[key] = value;
    }
    return row;
}

// One malformed row, with the exact text the decoder must report for it.
struct BadRowCase {
    std::string_view name;
    json row;
    std::string error;
};

TEST(InventoryRows, MalformedRowFailsWholeListWithDecoderText) {
    // When a row has several faults, the first one met in reading order is reported. Own keys are
    // read before the figures, the whole-share part before the odd-share part, and "comp" before
    // "date". So a missing "ptid" beats a bad "fsda", and a text "comp" beats a missing "date".
    // Figures must be whole i32 numbers: 5.0 and "5" are both refused.
    const BadRowCase cases[] = {
        {"figure above i32", row_with({{"fsda", 2147483648LL}}),
         "invalid value: integer `2147483648`, expected i32"},
        {"figure with a fraction", row_with({{"fsda", 5.0}}), DecodeError::invalid_type(json(5.0), kExpectI32).text},
        {"figure as digits text", row_with({{"fsda", "5"}}), "invalid type: string \"5\", expected i32"},
        {"whole-share part read before odd-share part", row_with({{"fsdz", nullptr}, {"fscn", nullptr}}),
         "missing field `fsdz`"},
        {"odd-share key missing", row_with({{"fscn", nullptr}}), "missing field `fscn`"},
        {"wrong own key met before a missing one", row_with({{"date", nullptr}, {"comp", "6460"}}),
         "invalid type: string \"6460\", expected f64"},
        {"own keys checked before the parts", row_with({{"fsca", "x"}, {"symb", 5}}),
         "invalid type: integer `5`, expected a string"},
        {"missing own key beats a bad figure", row_with({{"fsda", "x"}, {"ptid", nullptr}}),
         "missing field `ptid`"},
        {"missing whole-share key beats a bad odd-share figure", row_with({{"fsde", "x"}, {"fscm", nullptr}}),
         "missing field `fscm`"},
        {"order type as text", row_with({{"fsno", "0"}}), "invalid type: string \"0\", expected i64"},
        {"row given as an array", json::array({"20240105", "1234567"}),
         "invalid type: sequence, expected struct InventoryInner"},
        {"row given as null", json(nullptr), "invalid type: null, expected struct InventoryInner"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The bad row sits between two good ones, so the whole call must fail rather than return
        // the good rows.
        json rows = json::array({base_row(), c.row, base_row()});
        auto result = collect_rows(rows, &Inventory::deserialize);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind(), SdkError::Kind::ResponseParseError);
        EXPECT_EQ(result.error().err(), c.error);
    }
}

// Order-type codes 0, 3, 99 and 5 map to Stock, Margin, UnDefined and UnSupported. The whole-share
// figures survive for every type, but the odd-share figures (11..19) are zeroed for every type
// except Stock.
TEST(InventoryRows, OddPartKeptOnlyForStock) {
    struct Case {
        int code;
        OrderType type;
        bool keeps_odd;
    };
    for (const Case c : {Case{0, OrderType::Stock, true}, Case{3, OrderType::Margin, false},
                         Case{99, OrderType::UnDefined, false}, Case{5, OrderType::UnSupported, false}}) {
        SCOPED_TRACE(c.code);
        auto record = inventory_from_row(row_with({{"fsno", c.code}}));
        ASSERT_TRUE(record.has_value()) << record.error().err();
        EXPECT_EQ(record->order_type, c.type);
        EXPECT_EQ(record->lastday_qty, 1);
        EXPECT_EQ(record->sell_value, 9);
        EXPECT_EQ(record->odd.lastday_qty, c.keeps_odd ? 11 : 0);
        EXPECT_EQ(record->odd.sell_value, c.keeps_odd ? 19 : 0);
    }
}

TEST(InventoryRows, ReadsValuesAndIgnoresOtherKeys) {
    // Negative figures are accepted and unknown keys are ignored. "comp" given as the float 6460.0
    // still reads, and it becomes branch_no "6460".
    auto record = inventory_from_row(row_with({{"fsda", -1}, {"fsxx", "junk"}, {"comp", 6460.0}}));
    ASSERT_TRUE(record.has_value()) << record.error().err();
    EXPECT_EQ(record->lastday_qty, -1);
    EXPECT_EQ(record->branch_no, "6460");
}

TEST(InventoryRows, KeepsRowOrder) {
    // The "0050" symbol checks that leading zeros survive as text, along with the order of the
    // rows.
    json rows = json::array({row_with({{"symb", "2330"}}), row_with({{"symb", "0050"}}), row_with({{"symb", "2317"}})});
    auto records = collect_rows(rows, &Inventory::deserialize);
    ASSERT_TRUE(records.has_value());
    ASSERT_EQ(records->size(), 3u);
    EXPECT_EQ((*records)[0].stock_no, "2330");
    EXPECT_EQ((*records)[1].stock_no, "0050");
    EXPECT_EQ((*records)[2].stock_no, "2317");
}

// Every case decodes, because the shape of the rows holder is judged only by
// inventories_from_response. Rows are looked up at XBFTXACC/XBBACCFSS/XBBACCFSS. An absent, null
// or wrong-kind step gives an empty list, and only rows that are present but not an array fail.
TEST(InventoryResponseReading, MissingRowsGiveEmptyListAndNonArrayFails) {
    struct Case {
        std::string_view name, body;
        std::optional<std::string> error;
    };
    const Case cases[] = {
        {"holder absent", R"({})", std::nullopt},
        {"holder null", R"({"XBFTXACC":null})", std::nullopt},
        {"rows pointer finds nothing", R"({"XBFTXACC":{"XBBACCFSS":{}}})", std::nullopt},
        {"holder of another kind", R"({"XBFTXACC":5})", std::nullopt},
        {"empty rows", R"({"XBFTXACC":{"XBBACCFSS":{"XBBACCFSS":[]}}})", std::nullopt},
        {"rows not an array", R"({"XBFTXACC":{"XBBACCFSS":{"XBBACCFSS":{}}}})",
         "invalid type: map, expected a sequence"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reply = decode<InventoryResponse>(json::parse(c.body));
        ASSERT_TRUE(reply.has_value());
        auto records = inventories_from_response(*reply);
        if (c.error) {
            ASSERT_FALSE(records.has_value());
            EXPECT_EQ(records.error().kind(), SdkError::Kind::ResponseParseError);
            EXPECT_EQ(records.error().err(), *c.error);
        } else {
            ASSERT_TRUE(records.has_value()) << records.error().err();
            EXPECT_TRUE(records->empty());
        }
    }
}

// A bare string is refused. An array body is read by position: it must hold exactly one element,
// so 0 elements and 2 elements fail with different texts.
TEST(InventoryResponseReading, BodyOfWrongShapeFailsToDecode) {
    EXPECT_EQ(decode<InventoryResponse>(json::parse(R"("x")")).error().text,
              "invalid type: string \"x\", expected struct InventoryResponse");
    EXPECT_EQ(decode<InventoryResponse>(json::array()).error().text,
              "invalid length 0, expected struct InventoryResponse with 1 element");
    EXPECT_EQ(decode<InventoryResponse>(json::array({1, 2})).error().text,
              "invalid length 2, expected fewer elements in array");
}

// The golden file is read with its trailing line feed dropped, so it must equal the text form of
// base_row() exactly.
TEST(InventoryText, MatchesGolden) {
    auto record = inventory_from_row(base_row());
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(to_multiline(*record), testing::read_golden("inventory.txt"));
}

}  // namespace
}  // namespace sdk_core::records
