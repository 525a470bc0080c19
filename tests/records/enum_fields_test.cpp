// Fields of the trading enums and of numbers held as text, declared with their readers.
#include <gtest/gtest.h>

#include "records/decode.hpp"
#include "records/enums.hpp"
#include "records/text_form.hpp"

namespace sdk_core::records {
namespace {

struct Trade {
    std::string branch_no;
    BSAction buy_sell = BSAction::UnDefined;
    std::optional<OrderType> order_type;
    std::optional<PriceType> price_type;
    std::optional<double> price;
};

}  // namespace

template <>
struct RecordTraits<Trade> {
    static constexpr std::string_view name = "Trade";
    static constexpr auto fields = std::tuple{
        field("branch_no", "comp", &Trade::branch_no, read_with<&number_to_string>),
        field("buy_sell", "bsac", &Trade::buy_sell, read_with<&parse_bs_action>),
        field("order_type", "type", &Trade::order_type, read_with<&parse_order_type_opt>),
        field("price_type", "ptyp", &Trade::price_type, read_with<&parse_price_type_opt>, Presence::MayBeAbsent),
        field("price", "prce", &Trade::price, Presence::MayBeAbsent),
    };
};

namespace {

TEST(EnumFields, DecodeAndPrintByVariantName) {
    auto trade = decode<Trade>(json::parse(R"({"comp":6460.0,"bsac":1,"type":null,"prce":66})"));
    ASSERT_TRUE(trade) << trade.error().text;
    EXPECT_EQ(to_multiline(*trade),
              "Trade {\n    branch_no: \"6460\",\n    buy_sell: " + std::string(variant_name(trade->buy_sell)) +
                  ",\n    order_type: None,\n    price_type: None,\n    price: 66,\n}");
    EXPECT_NE(trade->buy_sell, BSAction::UnDefined);

    auto with_codes = decode<Trade>(json::parse(R"({"comp":1,"bsac":2,"type":0,"ptyp":0})"));
    ASSERT_TRUE(with_codes) << with_codes.error().text;
    ASSERT_TRUE(with_codes->order_type.has_value());
    EXPECT_EQ(to_single_line(*with_codes),
              "Trade { branch_no: \"1\", buy_sell: " + std::string(variant_name(with_codes->buy_sell)) +
                  ", order_type: " + std::string(variant_name(*with_codes->order_type)) +
                  ", price_type: Limit, price: None }");
}

TEST(EnumFields, ReaderFailuresAndPresence) {
    struct Case { std::string_view input, error; };
    const Case cases[] = {
        {R"({"comp":"6460","bsac":1,"type":null})", R"(invalid type: string "6460", expected f64)"},
        {R"({"comp":1,"bsac":null,"type":null})", "invalid type: null, expected i64"},
        {R"({"comp":1,"bsac":"1","type":null})", R"(invalid type: string "1", expected i64)"},
        {R"({"comp":1,"bsac":1})", "missing field `type`"},  // accepts null, yet must be present
        {R"([1,1])", "invalid length 2, expected struct Trade with 5 elements"},
    };
    for (const auto& c : cases) {
        auto trade = decode<Trade>(json::parse(c.input));
        ASSERT_FALSE(trade) << c.input;
        EXPECT_EQ(trade.error().text, c.error);
    }
}

}  // namespace
}  // namespace sdk_core::records
