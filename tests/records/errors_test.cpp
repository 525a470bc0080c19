/*
 * Checks the display and debug text of every SdkError variant and of the CertError, DmaError and
 * OrderCheckError kinds it wraps, and how the generic Error turns back into an SdkError. kCases
 * lists, for each error, the display text and the debug text. The first test also gathers every
 * kind it meets into sets and compares each set's size with the last enumerator plus one. This
 * only holds while enumerators start at zero, have no gaps, and end with the one named there. The
 * other tests cover a wrapped error on its own, its value accessor, and wrap_foreign_error.
 */
#include "records/errors.hpp"

#include <set>

#include <gtest/gtest.h>

namespace sdk_core::records {
namespace {

// display is what display_text must give; debug is what debug_text must give, with string payloads
// quoted and escaped.
struct TextCase {
    SdkError error;
    std::string_view display;
    std::string_view debug;
};

// Every variant of the four kinds, each reached through SdkError, which adds nothing to a
// wrapped error's display text.
const TextCase kCases[] = {
    {SdkError::config_url("relative URL without a base"), "ConfigUrl error, relative URL without a base",
     R"~(ConfigUrlError { err: "relative URL without a base" })~"},
    {SdkError::empty_target_response(), "查無資料", "EmptyTargetResponseError"},
    {SdkError::empty_data(), "無資料", "EmptyDataError"},
    {SdkError::response_parse("missing field `symb`"), "回傳格式解析失敗, 原因 missing field `symb` 請洽所屬營業員",
     R"~(ResponseParseError { err: "missing field `symb`" })~"},
    {SdkError::response("委託失敗"), "委託失敗", R"~(ResponseError { err: "委託失敗" })~"},
    {SdkError::response(""), "", R"~(ResponseError { err: "" })~"},
    {SdkError::login2("The event waited for never came"), "Login Error, The event waited for never came",
     R"~(LoginError2 { err: "The event waited for never came" })~"},
    {SdkError::login(), "Login Error", "LoginError"},
    {SdkError::not_login(), "Not Login Error", "NotLoginError"},
    {SdkError::no_trade_account(), "無簽署完成API使用風險暨聲明書帳號，請與營業員聯絡", "NoTradeAccountError"},
    {SdkError::no_dma_ip(), "您無申請DMA權限或與申請IP不符，請與營業員聯絡", "NoDmaIpError"},
    {SdkError::two_factor_login(), "Need cert file", "TwoFactorLoginError"},
    {SdkError::realtime("status 401"), "Realtime Token error, status 401", R"~(RealtimeError { err: "status 401" })~"},
    {SdkError::maintenance_data_format(), "Maintenance Data Format Error", "MaintenanceDataFormatError"},
    {SdkError::can_not_modify(), "此單無法進行刪改，請使用委託查詢此單狀態", "CanNotModifyError"},
    {SdkError::other("a \"quoted\"\nline"), "a \"quoted\"\nline", R"~(OtherError { err: "a \"quoted\"\nline" })~"},
    {SdkError::other(""), "", R"~(OtherError { err: "" })~"},

    {SdkError::cert(CertError::cert_file_open_fail("No such file or directory (os error 2)")),
     "The cert file location my be wrong No such file or directory (os error 2)",
     R"~(CertError(CertFileOpenFail("No such file or directory (os error 2)")))~"},
    {SdkError::cert(CertError::cert_file_read()), "Cert file read error", "CertError(CertFileReadError)"},
    {SdkError::cert(CertError::key()), "Certifivate Key error", "CertError(KeyError)"},
    {SdkError::cert(CertError::password()), "Certifivate Password wrong", "CertError(PasswordError)"},
    {SdkError::cert(CertError::private_key_generate()), "Private Key Error", "CertError(PrivateKeyGenerateError)"},
    {SdkError::cert(CertError::cert_expired("20240101")), "Cert Expired",
     R"~(CertError(CertExpiredError { date: "20240101" }))~"},
    {SdkError::cert(CertError::subject_not_match()), "Cert Subject and ID error", "CertError(SubjectNotMatchError)"},

    {SdkError::dma(DmaError::file_open_fail("./dma_setting.json")),
     "The DMA settint file location my be wrong ./dma_setting.json",
     R"~(DmaError(FileOpenFail("./dma_setting.json")))~"},
    {SdkError::dma(DmaError::dma_file_read()), "Cert file read error", "DmaError(DmaFileReadError)"},
    {SdkError::dma(DmaError::subject_not_match()), "Cert Subject and ID error", "DmaError(SubjectNotMatchError)"},

    {SdkError::order_check(OrderCheckError::price_format("12a")), "Price should be numbers, input is 12a",
     R"~(OrderCheckError(PriceFormatError { value: "12a" }))~"},
    {SdkError::order_check(OrderCheckError::quantity_less_than_1(-5)), "Quantity must >= 1, input is -5",
     "OrderCheckError(QuantityLessThan1Error { value: -5 })"},
    {SdkError::order_check(OrderCheckError::odd_quantity_greater_than_999(1000)),
     "Quantity must < 1000, input is 1000", "OrderCheckError(OddQuantityGreaterThan999Error { value: 1000 })"},
    {SdkError::order_check(OrderCheckError::quantity_unit(1500)),
     "Quantity must be multiply of 1000, input is 1500", "OrderCheckError(QuantityUnitError { value: 1500 })"},
    {SdkError::order_check(OrderCheckError::quantity_exceed_max(500000)),
     "Quantity must small or equal to 499000, input is 500000",
     "OrderCheckError(QuantityExceedMax { value: 500000 })"},
    {SdkError::order_check(OrderCheckError::no_price()), "Must Provide Price", "OrderCheckError(NoPriceError)"},
    {SdkError::order_check(OrderCheckError::have_price()), "Price should be empty", "OrderCheckError(HavePriceError)"},
    {SdkError::order_check(OrderCheckError::modify_price_market_change_to_other()),
     "MarketPrice cannot change to others", "OrderCheckError(ModifyPricePriceFlagMarketChangeToOtherError)"},
    {SdkError::order_check(OrderCheckError::modify_price_other_change_to_market()),
     "MarketPrice cannot change from others", "OrderCheckError(ModifyPricePriceFlagOtherChangeToMarketError)"},
    {SdkError::order_check(OrderCheckError::modify_price_param()), "Not enough parameter to modify price",
     "OrderCheckError(ModifyPriceParamError)"},
    {SdkError::order_check(OrderCheckError::unsupported_undefined()), "No UnSupported or UnDefined type",
     "OrderCheckError(UnsupportedUndefinedError)"},
};

TEST(Errors, DisplayAndDebugTextOfEveryVariant) {
    // Sets, not counters, so a kind that appears twice in the table (ResponseError, OtherError)
    // counts once.
    std::set<SdkError::Kind> sdk_kinds;
    std::set<CertError::Kind> cert_kinds;
    std::set<DmaError::Kind> dma_kinds;
    std::set<OrderCheckError::Kind> check_kinds;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.debug);
        // Display text shows payload strings raw, while debug text escapes them: other("a
        // \"quoted\"\nline") keeps a real newline in its display but shows \" and \n in its debug
        // text.
        EXPECT_EQ(display_text(c.error), c.display);
        EXPECT_EQ(debug_text(c.error), c.debug);
        sdk_kinds.insert(c.error.kind());
        // Each accessor gives a non-null pointer only when the SdkError wraps that kind, so each
        // inner set gathers only its own kind's cases.
        if (auto* e = c.error.cert_error()) cert_kinds.insert(e->kind());
        if (auto* e = c.error.dma_error()) dma_kinds.insert(e->kind());
        if (auto* e = c.error.order_check_error()) check_kinds.insert(e->kind());
    }
    // The table reaches every enumerator of the four kinds.
    EXPECT_EQ(sdk_kinds.size(), static_cast<std::size_t>(SdkError::Kind::OtherError) + 1);
    // A new enumerator placed before the one named here fails this check until kCases gets a row
    // for it.
    EXPECT_EQ(cert_kinds.size(), static_cast<std::size_t>(CertError::Kind::SubjectNotMatchError) + 1);
    EXPECT_EQ(dma_kinds.size(), static_cast<std::size_t>(DmaError::Kind::SubjectNotMatchError) + 1);
    EXPECT_EQ(check_kinds.size(), static_cast<std::size_t>(OrderCheckError::Kind::UnsupportedUndefinedError) + 1);
}

TEST(Errors, WrappedKindsKeepTheirOwnTexts) {
    // Built alone, not wrapped in an SdkError: the debug text lacks the outer OrderCheckError(...)
    // that the wrapped form shows.
    auto inner = OrderCheckError::quantity_less_than_1(0);
    EXPECT_EQ(display_text(inner), "Quantity must >= 1, input is 0");
    EXPECT_EQ(debug_text(inner), "QuantityLessThan1Error { value: 0 }");
    // A backslash in the payload is doubled in the debug text.
    EXPECT_EQ(debug_text(DmaError::file_open_fail("a\\b")), R"~(FileOpenFail("a\\b"))~");
    // For quantity_less_than_1 the payload comes back as the int64 alternative of the variant,
    // here 0.
    EXPECT_EQ(SdkError::order_check(inner).order_check_error()->value(),
              (std::variant<std::monostate, std::string, std::int64_t>{std::int64_t{0}}));
}

TEST(Errors, GenericErrorHoldsAnSdkErrorAndWrapsForeignOnes) {
    // With an SdkError inside, the generic Error forwards text and debug to it, and get<SdkError>
    // finds it.
    Error held = Error::from(SdkError::not_login());
    EXPECT_EQ(held.text(), "Not Login Error");
    EXPECT_EQ(held.debug(), "NotLoginError");
    ASSERT_NE(held.get<SdkError>(), nullptr);
    // An SdkError that is already held is returned as it is by wrap_foreign_error.
    EXPECT_EQ(wrap_foreign_error(held), SdkError::not_login());

    Error cert = Error::from(SdkError::cert(CertError::cert_expired("20240101")));
    EXPECT_EQ(wrap_foreign_error(cert), SdkError::cert(CertError::cert_expired("20240101")));
    // Equality compares payloads too, so cert errors that differ only in their date string are
    // unequal.
    EXPECT_NE(wrap_foreign_error(cert), SdkError::cert(CertError::cert_expired("20250101")));

    // A foreign kind becomes OtherError with its display text only.
    Error foreign = Error::message("invalid type: null, expected a string");
    EXPECT_EQ(foreign.get<SdkError>(), nullptr);
    // The foreign error's display text becomes the payload of OtherError.
    SdkError wrapped = wrap_foreign_error(foreign);
    EXPECT_EQ(wrapped.kind(), SdkError::Kind::OtherError);
    EXPECT_EQ(wrapped.err(), "invalid type: null, expected a string");
    EXPECT_EQ(display_text(wrapped), "invalid type: null, expected a string");

    // A CertError placed in the generic value directly is a foreign kind to wrap_foreign_error.
    Error bare_cert = Error::from(CertError::key());
    // get<SdkError> does not find a bare CertError, so it is wrapped as OtherError with its
    // display text, not as SdkError::cert.
    EXPECT_EQ(bare_cert.get<SdkError>(), nullptr);
    EXPECT_EQ(wrap_foreign_error(bare_cert), SdkError::other("Certifivate Key error"));
}

}  // namespace
}  // namespace sdk_core::records
