// errors.hpp
//
// The SDK's error kinds: SdkError, the one error of every core operation and reply reader, and
// the three narrower kinds it can wrap: CertError (loading the login certificate), DmaError (the
// DMA settings file) and OrderCheckError (checks of new orders and changes).
//
// Each is a value with a Kind and its payload, made only through its named constructors, so a
// kind never carries the wrong payload. display_text() is what the user reads (the typos and
// Chinese sentences are the gateway users' established texts; keep them byte for byte);
// debug_text() is the log form: the variant name, then "{ err: \"...\" }" for a named payload
// or "(...)" for a wrapped one. Both are found by argument-dependent lookup, so
// `Error::from(sdk_error)` works and `error.get<SdkError>()` asks whether an Error holds one.
//
// Thread safety: values; distinct objects may be used from distinct threads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "core/error.hpp"

namespace sdk_core::records {

class CertError {
public:
    enum class Kind {
        CertFileOpenFail,
        CertFileReadError,
        KeyError,
        PasswordError,
        PrivateKeyGenerateError,
        CertExpiredError,
        SubjectNotMatchError,
    };

    // `text` says what went wrong when the certificate file was opened.
    static CertError cert_file_open_fail(std::string text);
    static CertError cert_file_read();
    static CertError key();
    static CertError password();
    static CertError private_key_generate();
    // The expiry date is kept for logs; the display text does not show it.
    static CertError cert_expired(std::string date);
    static CertError subject_not_match();

    Kind kind() const noexcept { return kind_; }
    // The open-failure text or the expiry date; empty for the other kinds.
    const std::string& text() const noexcept { return text_; }

    bool operator==(const CertError&) const = default;

private:
    CertError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
    Kind kind_;
    std::string text_;
};
std::string_view variant_name(CertError::Kind kind) noexcept;
std::string display_text(const CertError& e);
std::string debug_text(const CertError& e);

class DmaError {
public:
    enum class Kind { FileOpenFail, DmaFileReadError, SubjectNotMatchError };

    // `path` is the DMA settings file that could not be opened.
    static DmaError file_open_fail(std::string path);
    static DmaError dma_file_read();
    static DmaError subject_not_match();

    Kind kind() const noexcept { return kind_; }
    // The path of FileOpenFail; empty for the other kinds.
    const std::string& text() const noexcept { return text_; }

    bool operator==(const DmaError&) const = default;

private:
    DmaError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
    Kind kind_;
    std::string text_;
};
std::string_view variant_name(DmaError::Kind kind) noexcept;
std::string display_text(const DmaError& e);
std::string debug_text(const DmaError& e);

class OrderCheckError {
public:
    enum class Kind {
        PriceFormatError,
        QuantityLessThan1Error,
        OddQuantityGreaterThan999Error,
        QuantityUnitError,
        QuantityExceedMax,
        NoPriceError,
        HavePriceError,
        ModifyPricePriceFlagMarketChangeToOtherError,
        ModifyPricePriceFlagOtherChangeToMarketError,
        ModifyPriceParamError,
        UnsupportedUndefinedError,
    };

    // `value` is the price text the caller gave.
    static OrderCheckError price_format(std::string value);
    static OrderCheckError quantity_less_than_1(std::int64_t value);
    static OrderCheckError odd_quantity_greater_than_999(std::int64_t value);
    static OrderCheckError quantity_unit(std::int64_t value);
    static OrderCheckError quantity_exceed_max(std::int64_t value);
    static OrderCheckError no_price();
    static OrderCheckError have_price();
    static OrderCheckError modify_price_market_change_to_other();
    static OrderCheckError modify_price_other_change_to_market();
    static OrderCheckError modify_price_param();
    static OrderCheckError unsupported_undefined();

    Kind kind() const noexcept { return kind_; }
    // The payload: a price text, a quantity, or nothing.
    const std::variant<std::monostate, std::string, std::int64_t>& value() const noexcept { return value_; }

    bool operator==(const OrderCheckError&) const = default;

private:
    OrderCheckError(Kind kind, std::variant<std::monostate, std::string, std::int64_t> value)
        : kind_(kind), value_(std::move(value)) {}
    Kind kind_;
    std::variant<std::monostate, std::string, std::int64_t> value_;
};
std::string_view variant_name(OrderCheckError::Kind kind) noexcept;
std::string display_text(const OrderCheckError& e);
std::string debug_text(const OrderCheckError& e);

class SdkError {
public:
    enum class Kind {
        ConfigUrlError,
        EmptyTargetResponseError,
        EmptyDataError,
        ResponseParseError,
        ResponseError,
        LoginError2,
        LoginError,
        NotLoginError,
        NoTradeAccountError,
        NoDmaIpError,
        TwoFactorLoginError,
        RealtimeError,
        CertError,
        OrderCheckError,
        DmaError,
        MaintenanceDataFormatError,
        CanNotModifyError,
        OtherError,
    };
    using Payload = std::variant<std::monostate, std::string, records::CertError, records::OrderCheckError,
                                 records::DmaError>;

    static SdkError config_url(std::string err);
    // The reply lacks the part a reader looks for.
    static SdkError empty_target_response();
    // The part a reader looks for holds no usable row.
    static SdkError empty_data();
    // `err` is the decoding error's text.
    static SdkError response_parse(std::string err);
    // `err` is the failure text of a reply's status block.
    static SdkError response(std::string err);
    // A login step failed; `err` is its cause.
    static SdkError login2(std::string err);
    static SdkError login();
    static SdkError not_login();
    static SdkError no_trade_account();
    static SdkError no_dma_ip();
    static SdkError two_factor_login();
    static SdkError realtime(std::string err);
    static SdkError cert(records::CertError e);
    static SdkError order_check(records::OrderCheckError e);
    static SdkError dma(records::DmaError e);
    static SdkError maintenance_data_format();
    static SdkError can_not_modify();
    static SdkError other(std::string err);

    Kind kind() const noexcept { return kind_; }
    const Payload& payload() const noexcept { return payload_; }
    // The text payload (err); empty for the kinds without one.
    const std::string& err() const noexcept;
    // The wrapped error, or nullptr when this is another kind.
    const records::CertError* cert_error() const noexcept { return std::get_if<records::CertError>(&payload_); }
    const records::OrderCheckError* order_check_error() const noexcept {
        return std::get_if<records::OrderCheckError>(&payload_);
    }
    const records::DmaError* dma_error() const noexcept { return std::get_if<records::DmaError>(&payload_); }

    bool operator==(const SdkError&) const = default;

private:
    SdkError(Kind kind, Payload payload) : kind_(kind), payload_(std::move(payload)) {}
    Kind kind_;
    Payload payload_;
};
std::string_view variant_name(SdkError::Kind kind) noexcept;
std::string display_text(const SdkError& e);
std::string debug_text(const SdkError& e);

// The SdkError a step must yield when it failed with a generic error: the held SdkError itself
// when there is one, else OtherError with the generic error's display text.
[[nodiscard]] SdkError wrap_foreign_error(const Error& error);

}  // namespace sdk_core::records
