/*
 * Checks how Command<T> writes its parts into one flat JSON object of parameters, and how its
 * single-line debug text reads. Small request types get RecordTraits specialisations that give
 * each member a text name and a wire key. account(), certificate_defaults() and written() build
 * the commands and dump what serialize produced.
 */
#include "gateway/command.hpp"

#include <gtest/gtest.h>

#include "records/text_form.hpp"

namespace sdk_core::gateway::test {

// Request data standing in for the operations' records.
struct NoKeys {};
struct Symbol {
    std::string symbol;
};
// Writes keys that the account block and the defaults write too.
struct Overlapping {
    std::string domain = "1";
    std::string sub_domain = "0";
    std::string kind = "30";
    std::string branch = "data";
};
struct Failing {
    std::string half = "written";
    // Always fails; serialize returns this error as its own, as
    // DataWriterFailureIsTheCommandsFailure checks.
    Result<void, records::SdkError> check_writable() const {
        return fail(records::SdkError::other("modify price must use new_price"));
    }
};

}  // namespace sdk_core::gateway::test

namespace sdk_core::records {

// name heads the single-line text, and each field pairs a member's text name with its wire key, so
// Symbol shows symbol in the text and writes symb.
template <>
struct RecordTraits<gateway::test::NoKeys> {
    static constexpr std::string_view name = "NoKeys";
    // An empty tuple writes no keys.
    static constexpr auto fields = std::tuple{};
};
template <>
struct RecordTraits<gateway::test::Symbol> {
    static constexpr std::string_view name = "Symbol";
    static constexpr auto fields = std::tuple{field("symbol", "symb", &gateway::test::Symbol::symbol)};
};
template <>
struct RecordTraits<gateway::test::Overlapping> {
    using R = gateway::test::Overlapping;
    static constexpr std::string_view name = "Overlapping";
    static constexpr auto fields = std::tuple{
        field("domain", "domn", &R::domain),
        field("sub_domain", "sbdm", &R::sub_domain),
        field("kind", "_oxtp", &R::kind),
        field("branch", "comp", &R::branch),
    };
};
template <>
struct RecordTraits<gateway::test::Failing> {
    static constexpr std::string_view name = "Failing";
    static constexpr auto fields = std::tuple{field("half", "half", &gateway::test::Failing::half)};
};

}  // namespace sdk_core::records

namespace sdk_core::gateway {
namespace {

// The branch number is written as comp and the account as sett.
records::Account account() { return {"5460", "9809789", "stock", "王小明"}; }

// Only the clerk is set; the other members keep their defaults, which still write domn "1" and
// sbdm "0".
StockCommon certificate_defaults() {
    StockCommon common;
    common.clerk = std::string(kClerkCertificateLogin);
    return common;
}

template <class T>
std::string written(const Command<T>& command) {
    json::object_t params;
    auto result = command.serialize(params);
    // The ternary keeps error() from being read on success.
    EXPECT_TRUE(result) << (result ? "" : result.error().text());
    return json(params).dump();
}

TEST(Command, WritesOneFlatObjectWithSortedKeys) {
    EXPECT_EQ(written(Command<test::NoKeys>{std::nullopt, certificate_defaults(), {}, 1}),
              R"({"_json":1,"clerk":"32800","domn":"1","sbdm":"0"})");

    StockCommon place = certificate_defaults();
    place.async_flag = kAsyncRequest;
    EXPECT_EQ(written(Command<test::Symbol>{account(), place, {"2330"}, 1}),
              R"({"_asyn":2,"_json":1,"clerk":"32800","comp":"5460","domn":"1","sbdm":"0","sett":"9809789","symb":"2330"})");

    StockCommon modify;
    modify.oxtp = records::FunctionType::ModifyPrice;
    modify.clerk = std::string(kClerkDmaLogin);
    EXPECT_EQ(written(Command<test::NoKeys>{account(), modify, {}, 1}),
              R"({"_json":1,"_oxtp":"15","clerk":"32801","comp":"5460","domn":"1","sbdm":"0","sett":"9809789"})");

    // With no account and no stock common, only the _json flag from is_json remains.
    EXPECT_EQ(written(Command<test::NoKeys>{std::nullopt, std::nullopt, {}, 1}), R"({"_json":1})");
}

TEST(Command, LaterKeysReplaceEarlierOnes) {
    StockCommon modify = certificate_defaults();
    modify.oxtp = records::FunctionType::ModifyQuantity;
    // comp comes out as "data" instead of the branch 5460, and _oxtp as the data's "30". The data
    // record is therefore written after the account and stock common, and it wins on a shared key.
    std::string text = written(Command<test::Overlapping>{account(), modify, {}, 1});
    EXPECT_EQ(text, R"({"_json":1,"_oxtp":"30","clerk":"32800","comp":"data","domn":"1","sbdm":"0","sett":"9809789"})");
}

TEST(Command, DataWriterFailureIsTheCommandsFailure) {
    json::object_t params;
    auto result = Command<test::Failing>{account(), certificate_defaults(), {}, 1}.serialize(params);
    ASSERT_FALSE(result);
    // The error keeps the data writer's SdkError type instead of being converted.
    ASSERT_TRUE(result.error().holds<records::SdkError>());
    EXPECT_EQ(result.error().text(), "modify price must use new_price");
}

TEST(Command, SingleLineTextShowsEveryPartInDeclaredOrder) {
    StockCommon modify = certificate_defaults();
    modify.oxtp = records::FunctionType::ModifyPrice;
    // Members appear in declaration order, optionals as Some or None and strings quoted; oxtp
    // shows by its enumerator name.
    EXPECT_EQ(records::to_single_line(Command<test::Symbol>{account(), modify, {"2330"}, 1}),
              "Command { account: Some(Account { branch_no: \"5460\", account: \"9809789\", account_type: \"stock\", "
              "name: \"王小明\" }), stock_common: Some(StockCommon { oxtp: Some(ModifyPrice), clerk: Some(\"32800\"), "
              "domain: \"1\", sub_domain: \"0\", async_flag: None }), data: Symbol { symbol: \"2330\" }, is_json: 1 }");
    StockCommon unblocked;
    unblocked.async_flag = kAsyncRequest;
    EXPECT_EQ(records::to_single_line(Command<test::Symbol>{std::nullopt, unblocked, {"2330"}, 1}),
              "Command { account: None, stock_common: Some(StockCommon { oxtp: None, clerk: None, domain: \"1\", "
              "sub_domain: \"0\", async_flag: Some(2) }), data: Symbol { symbol: \"2330\" }, is_json: 1 }");
}

}  // namespace
}  // namespace sdk_core::gateway
