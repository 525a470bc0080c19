/*
 * Builds the four error kinds (certificate, DMA settings file, order check, SDK) and turns each
 * into a user text and a log text. Each named constructor pairs one Kind with one payload shape:
 * an empty string, a text, a quantity, or a wrapped narrower error. variant_name gives the kind's
 * spelling, and debug_text builds its log form from that spelling and the payload. SdkError's
 * display and debug texts pass to the wrapped error's own overloads whenever the payload holds
 * one. wrap_foreign_error turns a generic Error back into an SdkError.
 */
#include "records/errors.hpp"

#include <fmt/format.h>

#include "core/text_escape.hpp"

namespace sdk_core::records {
namespace {

// "Name { field: \"text\" }" or "Name { field: 5 }".
std::string named_debug(std::string_view name, std::string_view field, std::string_view text) {
    // The text goes through quoted_debug, so a payload of x prints as, for instance,
    // CertExpiredError { date: followed by quoted_debug's form of x and a closing brace.
    return fmt::format("{} {{ {}: {} }}", name, field, quoted_debug(text));
}
std::string named_debug(std::string_view name, std::string_view field, std::int64_t value) {
    // The number is written in decimal without quotes: a quantity of 0 gives
    // QuantityLessThan1Error { value: 0 }.
    return fmt::format("{} {{ {}: {} }}", name, field, value);
}
// "Name(inner)".
std::string wrapped_debug(std::string_view name, std::string_view inner) {
    // inner is inserted unchanged, so callers quote text themselves or pass an already formatted
    // debug text.
    return fmt::format("{}({})", name, inner);
}

// err() returns a reference, so kinds without a text payload need an empty string that outlives
// the call; a returned temporary would dangle.
const std::string kNoText;

}  // namespace

// ---- CertError ----

CertError CertError::cert_file_open_fail(std::string text) { return {Kind::CertFileOpenFail, std::move(text)}; }
// The kinds without a payload pass {}, an empty text, so text() is empty for them and operator==
// compares equal for two values of the same kind.
CertError CertError::cert_file_read() { return {Kind::CertFileReadError, {}}; }
CertError CertError::key() { return {Kind::KeyError, {}}; }
CertError CertError::password() { return {Kind::PasswordError, {}}; }
CertError CertError::private_key_generate() { return {Kind::PrivateKeyGenerateError, {}}; }
// The date is stored as text: debug_text shows it as the date field, display_text leaves it out.
CertError CertError::cert_expired(std::string date) { return {Kind::CertExpiredError, std::move(date)}; }
CertError CertError::subject_not_match() { return {Kind::SubjectNotMatchError, {}}; }

// Each enumerator returns its own spelling as a literal, so the view stays valid; a Kind value
// outside the listed ones falls through to an empty view.
std::string_view variant_name(CertError::Kind kind) noexcept {
    switch (kind) {
    case CertError::Kind::CertFileOpenFail: return "CertFileOpenFail";
    case CertError::Kind::CertFileReadError: return "CertFileReadError";
    case CertError::Kind::KeyError: return "KeyError";
    case CertError::Kind::PasswordError: return "PasswordError";
    case CertError::Kind::PrivateKeyGenerateError: return "PrivateKeyGenerateError";
    case CertError::Kind::CertExpiredError: return "CertExpiredError";
    case CertError::Kind::SubjectNotMatchError: return "SubjectNotMatchError";
    }
    return {};
}

std::string display_text(const CertError& e) {
    switch (e.kind()) {
    // The payload follows after one space; an empty text leaves the sentence ending in that space.
    case CertError::Kind::CertFileOpenFail: return "The cert file location my be wrong " + e.text();
    case CertError::Kind::CertFileReadError: return "Cert file read error";
    case CertError::Kind::KeyError: return "Certifivate Key error";
    case CertError::Kind::PasswordError: return "Certifivate Password wrong";
    case CertError::Kind::PrivateKeyGenerateError: return "Private Key Error";
    case CertError::Kind::CertExpiredError: return "Cert Expired";
    case CertError::Kind::SubjectNotMatchError: return "Cert Subject and ID error";
    }
    return {};
}

std::string debug_text(const CertError& e) {
    std::string_view name = variant_name(e.kind());
    switch (e.kind()) {
    // The open failure uses the wrapped form Name(text), while the expiry date uses the named form
    // with a date field, so the two payloaded kinds log differently.
    case CertError::Kind::CertFileOpenFail: return wrapped_debug(name, quoted_debug(e.text()));
    case CertError::Kind::CertExpiredError: return named_debug(name, "date", e.text());
    case CertError::Kind::CertFileReadError:
    case CertError::Kind::KeyError:
    case CertError::Kind::PasswordError:
    case CertError::Kind::PrivateKeyGenerateError:
    // Kinds without a payload log only their name.
    case CertError::Kind::SubjectNotMatchError: return std::string(name);
    }
    return {};
}

// ---- DmaError ----

DmaError DmaError::file_open_fail(std::string path) { return {Kind::FileOpenFail, std::move(path)}; }
DmaError DmaError::dma_file_read() { return {Kind::DmaFileReadError, {}}; }
DmaError DmaError::subject_not_match() { return {Kind::SubjectNotMatchError, {}}; }

std::string_view variant_name(DmaError::Kind kind) noexcept {
    switch (kind) {
    case DmaError::Kind::FileOpenFail: return "FileOpenFail";
    case DmaError::Kind::DmaFileReadError: return "DmaFileReadError";
    case DmaError::Kind::SubjectNotMatchError: return "SubjectNotMatchError";
    }
    return {};
}

std::string display_text(const DmaError& e) {
    switch (e.kind()) {
    case DmaError::Kind::FileOpenFail: return "The DMA settint file location my be wrong " + e.text();
    // The settings-file errors show the certificate's texts of the same names.
    case DmaError::Kind::DmaFileReadError: return display_text(CertError::cert_file_read());
    // Both texts are built by making a throwaway CertError, so editing CertError's display texts
    // changes these DMA texts as well.
    case DmaError::Kind::SubjectNotMatchError: return display_text(CertError::subject_not_match());
    }
    return {};
}

std::string debug_text(const DmaError& e) {
    std::string_view name = variant_name(e.kind());
    switch (e.kind()) {
    // Same shape as CertFileOpenFail: the name wrapping the quoted path.
    case DmaError::Kind::FileOpenFail: return wrapped_debug(name, quoted_debug(e.text()));
    case DmaError::Kind::DmaFileReadError:
    case DmaError::Kind::SubjectNotMatchError: return std::string(name);
    }
    return {};
}

// ---- OrderCheckError ----

OrderCheckError OrderCheckError::price_format(std::string value) { return {Kind::PriceFormatError, std::move(value)}; }
// The quantity kinds store the number as int64_t in the variant; price_format stores a string; the
// rest store std::monostate.
OrderCheckError OrderCheckError::quantity_less_than_1(std::int64_t value) { return {Kind::QuantityLessThan1Error, value}; }
OrderCheckError OrderCheckError::odd_quantity_greater_than_999(std::int64_t value) {
    return {Kind::OddQuantityGreaterThan999Error, value};
}
OrderCheckError OrderCheckError::quantity_unit(std::int64_t value) { return {Kind::QuantityUnitError, value}; }
OrderCheckError OrderCheckError::quantity_exceed_max(std::int64_t value) { return {Kind::QuantityExceedMax, value}; }
// {} here selects the variant's first alternative, std::monostate, so value_text and debug_text
// treat these kinds as having no payload.
OrderCheckError OrderCheckError::no_price() { return {Kind::NoPriceError, {}}; }
OrderCheckError OrderCheckError::have_price() { return {Kind::HavePriceError, {}}; }
OrderCheckError OrderCheckError::modify_price_market_change_to_other() {
    return {Kind::ModifyPricePriceFlagMarketChangeToOtherError, {}};
}
OrderCheckError OrderCheckError::modify_price_other_change_to_market() {
    return {Kind::ModifyPricePriceFlagOtherChangeToMarketError, {}};
}
OrderCheckError OrderCheckError::modify_price_param() { return {Kind::ModifyPriceParamError, {}}; }
OrderCheckError OrderCheckError::unsupported_undefined() { return {Kind::UnsupportedUndefinedError, {}}; }

std::string_view variant_name(OrderCheckError::Kind kind) noexcept {
    using K = OrderCheckError::Kind;
    switch (kind) {
    case K::PriceFormatError: return "PriceFormatError";
    case K::QuantityLessThan1Error: return "QuantityLessThan1Error";
    case K::OddQuantityGreaterThan999Error: return "OddQuantityGreaterThan999Error";
    case K::QuantityUnitError: return "QuantityUnitError";
    case K::QuantityExceedMax: return "QuantityExceedMax";
    case K::NoPriceError: return "NoPriceError";
    case K::HavePriceError: return "HavePriceError";
    case K::ModifyPricePriceFlagMarketChangeToOtherError: return "ModifyPricePriceFlagMarketChangeToOtherError";
    case K::ModifyPricePriceFlagOtherChangeToMarketError: return "ModifyPricePriceFlagOtherChangeToMarketError";
    case K::ModifyPriceParamError: return "ModifyPriceParamError";
    case K::UnsupportedUndefinedError: return "UnsupportedUndefinedError";
    }
    return {};
}

namespace {
// The payload as the display text writes it: the text unchanged, a quantity in decimal.
std::string value_text(const OrderCheckError& e) {
    // std::get_if returns null unless that alternative is held, so at most one branch matches;
    // std::monostate falls through to an empty text.
    if (const auto* text = std::get_if<std::string>(&e.value())) return *text;
    if (const auto* quantity = std::get_if<std::int64_t>(&e.value())) return std::to_string(*quantity);
    return {};
}
}  // namespace

std::string display_text(const OrderCheckError& e) {
    using K = OrderCheckError::Kind;
    switch (e.kind()) {
    // Example: quantity_less_than_1(0) reads "Quantity must >= 1, input is 0"; the number comes
    // from value_text.
    case K::PriceFormatError: return "Price should be numbers, input is " + value_text(e);
    case K::QuantityLessThan1Error: return "Quantity must >= 1, input is " + value_text(e);
    case K::OddQuantityGreaterThan999Error: return "Quantity must < 1000, input is " + value_text(e);
    case K::QuantityUnitError: return "Quantity must be multiply of 1000, input is " + value_text(e);
    case K::QuantityExceedMax: return "Quantity must small or equal to 499000, input is " + value_text(e);
    case K::NoPriceError: return "Must Provide Price";
    case K::HavePriceError: return "Price should be empty";
    case K::ModifyPricePriceFlagMarketChangeToOtherError: return "MarketPrice cannot change to others";
    case K::ModifyPricePriceFlagOtherChangeToMarketError: return "MarketPrice cannot change from others";
    case K::ModifyPriceParamError: return "Not enough parameter to modify price";
    case K::UnsupportedUndefinedError: return "No UnSupported or UnDefined type";
    }
    return {};
}

// The form is chosen by the payload's type, not the kind: quantity_unit(1500) gives
// QuantityUnitError { value: 1500 }, price_format("abc") quotes abc, and no_price() gives the bare
// name.
std::string debug_text(const OrderCheckError& e) {
    std::string_view name = variant_name(e.kind());
    if (const auto* text = std::get_if<std::string>(&e.value())) return named_debug(name, "value", *text);
    if (const auto* quantity = std::get_if<std::int64_t>(&e.value())) return named_debug(name, "value", *quantity);
    return std::string(name);
}

// ---- SdkError ----

SdkError SdkError::config_url(std::string err) { return {Kind::ConfigUrlError, std::move(err)}; }
SdkError SdkError::empty_target_response() { return {Kind::EmptyTargetResponseError, {}}; }
SdkError SdkError::empty_data() { return {Kind::EmptyDataError, {}}; }
SdkError SdkError::response_parse(std::string err) { return {Kind::ResponseParseError, std::move(err)}; }
SdkError SdkError::response(std::string err) { return {Kind::ResponseError, std::move(err)}; }
SdkError SdkError::login2(std::string err) { return {Kind::LoginError2, std::move(err)}; }
SdkError SdkError::login() { return {Kind::LoginError, {}}; }
SdkError SdkError::not_login() { return {Kind::NotLoginError, {}}; }
SdkError SdkError::no_trade_account() { return {Kind::NoTradeAccountError, {}}; }
SdkError SdkError::no_dma_ip() { return {Kind::NoDmaIpError, {}}; }
SdkError SdkError::two_factor_login() { return {Kind::TwoFactorLoginError, {}}; }
SdkError SdkError::realtime(std::string err) { return {Kind::RealtimeError, std::move(err)}; }
SdkError SdkError::cert(records::CertError e) { return {Kind::CertError, std::move(e)}; }
SdkError SdkError::order_check(records::OrderCheckError e) { return {Kind::OrderCheckError, std::move(e)}; }
SdkError SdkError::dma(records::DmaError e) { return {Kind::DmaError, std::move(e)}; }
SdkError SdkError::maintenance_data_format() { return {Kind::MaintenanceDataFormatError, {}}; }
SdkError SdkError::can_not_modify() { return {Kind::CanNotModifyError, {}}; }
SdkError SdkError::other(std::string err) { return {Kind::OtherError, std::move(err)}; }

const std::string& SdkError::err() const noexcept {
    // The wrapped kinds and the no-payload kinds hold no string, so they return the shared empty
    // kNoText.
    if (const auto* text = std::get_if<std::string>(&payload_)) return *text;
    return kNoText;
}

std::string_view variant_name(SdkError::Kind kind) noexcept {
    using K = SdkError::Kind;
    switch (kind) {
    case K::ConfigUrlError: return "ConfigUrlError";
    case K::EmptyTargetResponseError: return "EmptyTargetResponseError";
    case K::EmptyDataError: return "EmptyDataError";
    case K::ResponseParseError: return "ResponseParseError";
    case K::ResponseError: return "ResponseError";
    case K::LoginError2: return "LoginError2";
    case K::LoginError: return "LoginError";
    case K::NotLoginError: return "NotLoginError";
    case K::NoTradeAccountError: return "NoTradeAccountError";
    case K::NoDmaIpError: return "NoDmaIpError";
    case K::TwoFactorLoginError: return "TwoFactorLoginError";
    case K::RealtimeError: return "RealtimeError";
    case K::CertError: return "CertError";
    case K::OrderCheckError: return "OrderCheckError";
    case K::DmaError: return "DmaError";
    case K::MaintenanceDataFormatError: return "MaintenanceDataFormatError";
    case K::CanNotModifyError: return "CanNotModifyError";
    case K::OtherError: return "OtherError";
    }
    return {};
}

std::string display_text(const SdkError& e) {
    using K = SdkError::Kind;
    switch (e.kind()) {
    // The text payload is appended after the fixed prefix; ResponseError and OtherError show err()
    // alone, which is empty if the caller passed an empty text.
    case K::ConfigUrlError: return "ConfigUrl error, " + e.err();
    case K::EmptyTargetResponseError: return "查無資料";
    case K::EmptyDataError: return "無資料";
    case K::ResponseParseError: return "回傳格式解析失敗, 原因 " + e.err() + " 請洽所屬營業員";
    case K::ResponseError: return e.err();
    case K::LoginError2: return "Login Error, " + e.err();
    case K::LoginError: return "Login Error";
    case K::NotLoginError: return "Not Login Error";
    case K::NoTradeAccountError: return "無簽署完成API使用風險暨聲明書帳號，請與營業員聯絡";
    case K::NoDmaIpError: return "您無申請DMA權限或與申請IP不符，請與營業員聯絡";
    case K::TwoFactorLoginError: return "Need cert file";
    case K::RealtimeError: return "Realtime Token error, " + e.err();
    // The CertError kind is built only by cert(), which stores a CertError, so cert_error() is
    // non-null here; the same holds for the next two kinds.
    case K::CertError: return display_text(*e.cert_error());
    case K::OrderCheckError: return display_text(*e.order_check_error());
    case K::DmaError: return display_text(*e.dma_error());
    case K::MaintenanceDataFormatError: return "Maintenance Data Format Error";
    case K::CanNotModifyError: return "此單無法進行刪改，請使用委託查詢此單狀態";
    case K::OtherError: return e.err();
    }
    return {};
}

std::string debug_text(const SdkError& e) {
    std::string_view name = variant_name(e.kind());
    // std::visit branches on the payload's type: std::monostate gives the bare name, a string
    // gives Name { err: ... }, and a wrapped error gives Name(inner), e.g. cert(CertError::key())
    // gives CertError(KeyError).
    return std::visit(
        [&](const auto& payload) -> std::string {
            using P = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<P, std::monostate>) {
                return std::string(name);
            } else if constexpr (std::is_same_v<P, std::string>) {
                return named_debug(name, "err", payload);
            } else {
                // Overload resolution picks the debug_text of the payload's own type, so the inner
                // text follows that type's rules.
                return wrapped_debug(name, debug_text(payload));
            }
        },
        e.payload());
}

SdkError wrap_foreign_error(const Error& error) {
    // An Error already holding an SdkError yields a copy of it, so wrapping again keeps the
    // original kind instead of nesting it in OtherError.
    if (const SdkError* held = error.get<SdkError>()) return *held;
    // Any other error keeps only its text, as an OtherError.
    return SdkError::other(error.text());
}

}  // namespace sdk_core::records
