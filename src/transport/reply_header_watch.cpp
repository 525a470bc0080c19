#include "transport/reply_header_watch.hpp"

#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>

namespace sdk_core::transport::detail {
namespace {

namespace http = boost::beast::http;

constexpr std::string_view kHeaderEnd = "\r\n\r\n";
// Beyond the HTTP parser's header limit: a longer header fails the handshake by itself.
constexpr std::size_t kMaxHeaderBytes = 16 * 1024;

}  // namespace

bool ReplyHeaderScan::take(std::string_view bytes) {
    // The end may straddle two reads: search from just before the new bytes.
    const std::size_t from = header_.size() < kHeaderEnd.size() ? 0 : header_.size() - (kHeaderEnd.size() - 1);
    header_.append(bytes);
    const std::size_t end = header_.find(kHeaderEnd, from);
    if (end == std::string::npos) return header_.size() > kMaxHeaderBytes;

    http::response_parser<http::empty_body> parser;
    parser.skip(true);  // the header alone: a body, if any, is of no interest
    boost::system::error_code ec;
    parser.put(boost::asio::buffer(header_.data(), end + kHeaderEnd.size()), ec);
    // A header the parser rejects is left to the handshake's own read to report.
    if (!ec && parser.is_header_done() && parser.get().result_int() != 101) {
        refusal_ = std::move(parser.release().base());
    }
    return true;
}

void ReplyHeaderScan::release_buffer() noexcept {
    header_.clear();
    header_.shrink_to_fit();
}

}  // namespace sdk_core::transport::detail
