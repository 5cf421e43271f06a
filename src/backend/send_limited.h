#pragma once
// The size-limited exchange that every service request goes through.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "backend/http_client.h"
#include "backend/service_error.h"

namespace vakr::backend {

inline constexpr std::uint64_t kJsonLimit = 1'048'576;   // 1 MiB
inline constexpr std::uint64_t kFontLimit = 33'554'432;  // 32 MiB

struct LimitedRequest {
    std::shared_ptr<HttpClient> http;
    HttpRequest request;
    std::uint64_t limit = kJsonLimit;  // largest accepted 2xx body; exactly limit is accepted
};

// A 2xx answer read completely within its limit.
struct LimitedResponse {
    std::uint16_t status = 0;
    HttpHeaders headers;  // e.g. "X-Font-SHA256" of a font file answer
    std::string body;
};

// Sends the request and reads the answer under the limit (a declared Content-Length over it is
// refused before any body byte is read). A non-2xx answer reads at most 4,096 bytes of its body
// for the service's error text.
std::expected<LimitedResponse, ServiceError> send_limited(const LimitedRequest& request);

// Sends the request and waits for the status line; the body is never read. Returns whether an
// answer (of any status) arrived. Used where only the sending matters (sign-out).
bool send_unread(HttpClient& http, const HttpRequest& request);

// Builds the Authorization header value.
std::string bearer(std::string_view access_token);

}  // namespace vakr::backend
