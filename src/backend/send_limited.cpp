/*
 * Every service call goes through send_limited. It runs one blocking HttpClient::perform with a
 * LimitSink, then maps what the sink recorded and how the transfer ended to either a
 * LimitedResponse or a ServiceError. The sink stores the status, headers and body itself, and
 * send_limited reads its public fields only after perform has returned. send_unread uses a sink
 * that stops at the head, and bearer only formats a header value.
 */
#include "backend/send_limited.h"

#include <charconv>

namespace vakr::backend {

namespace {

// Reads a 2xx body up to the caller's limit, any other body up to the error body limit.
class LimitSink final : public ResponseSink {
  public:
    explicit LimitSink(std::uint64_t limit) : limit_(limit) {}

    // Status and headers are kept for every answer, but only a 2xx answer has its Content-Length
    // checked, because other bodies are capped by on_body alone. A value that is not all digits,
    // such as "12x", fails both tests below and leaves the cap to on_body.
    bool on_head(std::uint16_t status, const HttpHeaders& headers) override {
        status_ = status;
        headers_ = headers;
        if (!success())
            return true;
        if (auto declared = headers.find("Content-Length")) {
            std::uint64_t length = 0;
            auto [ptr, ec] =
                std::from_chars(declared->data(), declared->data() + declared->size(), length);
            // A length too large to represent is over any limit too.
            if (ec == std::errc::result_out_of_range ||
                (ec == std::errc() && ptr == declared->data() + declared->size() &&
                 length > limit_)) {
                too_large_ = true;
                return false;
            }
            // One allocation for a declared body instead of repeated growth.
            if (ec == std::errc() && ptr == declared->data() + declared->size()) {
                body_.reserve(static_cast<std::size_t>(length));
            }
        }
        return true;
    }

    bool on_body(std::string_view piece) override {
        const std::uint64_t cap = success() ? limit_ : kErrorBodyLimit;
        // With a limit of 10, a 6-byte piece after 5 stored bytes makes 11 and stops the transfer,
        // while a total of exactly 10 passes. An over-long 2xx body is dropped, but an error body
        // keeps what was read and only sets the flag.
        if (body_.size() + piece.size() > cap) {
            if (success()) {
                too_large_ = true;
                body_.clear();
            } else {
                error_body_overflow_ = true;
            }
            return false;
        }
        body_.append(piece);
        return true;
    }

    // status_ starts at 0, so until on_head runs every answer counts as not 2xx.
    bool success() const { return status_ >= 200 && status_ <= 299; }

    std::uint16_t status_ = 0;
    HttpHeaders headers_;
    std::string body_;
    bool too_large_ = false;
    bool error_body_overflow_ = false;

  private:
    std::uint64_t limit_;
};

// Stops at the status line.
class HeadOnlySink final : public ResponseSink {
  public:
    bool on_head(std::uint16_t, const HttpHeaders&) override { return false; }
    bool on_body(std::string_view) override { return false; }
};

}  // namespace

std::expected<LimitedResponse, ServiceError> send_limited(const LimitedRequest& request) {
    if (!request.http)
        return std::unexpected(transport_error());
    LimitSink sink(request.limit);
    TransferOutcome outcome = request.http->perform(request.request, sink);
    // Without a head there is no status to judge, however the transfer ended.
    if (!outcome.head_received)
        return std::unexpected(transport_error());

    if (sink.success()) {
        if (sink.too_large_) {
            return std::unexpected(ServiceError{std::string(kTooLargeMessage),
                                                ServiceErrorKind::too_large, sink.status_});
        }
        // A 2xx body that broke off part-way is a transport error even though a status arrived.
        if (outcome.end != TransferEnd::complete)
            return std::unexpected(transport_error());
        return LimitedResponse{sink.status_, std::move(sink.headers_), std::move(sink.body_)};
    }

    // A broken-off error body is still examined; one past the limit is not.
    std::optional<std::string> text;
    if (!sink.error_body_overflow_)
        text = read_error_body(sink.body_);
    return std::unexpected(status_message(sink.status_, std::move(text)));
}

bool send_unread(HttpClient& http, const HttpRequest& request) {
    HeadOnlySink sink;
    return http.perform(request, sink).head_received;
}

std::string bearer(std::string_view access_token) {
    return "Bearer " + std::string(access_token);
}

}  // namespace vakr::backend
