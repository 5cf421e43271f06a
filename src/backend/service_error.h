#pragma once
// The failure of one service exchange, and how a non-2xx answer becomes its user message.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vakr::backend {

inline constexpr std::string_view kTransportMessage = "無法連線到字體服務，請檢查網絡後再試";
inline constexpr std::string_view kConflictMessage =
    "操作與字體服務的最新狀態衝突，請重新整理後再試";
inline constexpr std::string_view kRefusalMessage = "字體服務拒絕了此要求，請檢查登入狀態";
inline constexpr std::string_view kTooLargeMessage = "服務回應超出大小限制";

inline constexpr std::size_t kErrorBodyLimit = 4096;
inline constexpr std::size_t kServiceTextChars = 200;

enum class ServiceErrorKind {
    transport,  // no answer, or the answer broke off: connection, TLS, time-out, reset
    status,     // the service answered with a non-2xx status
    too_large,  // a 2xx answer over the caller's limit
    other,      // a caller's own failure (for example an unreadable answer)
};

struct ServiceError {
    std::string message;
    ServiceErrorKind kind = ServiceErrorKind::other;
    std::optional<std::uint16_t> status;  // set for kind status

    // The service could not be reached (the program is offline until the next success).
    bool is_transport() const { return kind == ServiceErrorKind::transport; }
};

// The service's own "error" text of an error body, cleaned and cut, or none.
std::optional<std::string> read_error_body(std::string_view bytes);

// The message for a non-2xx status; a service text always wins.
ServiceError status_message(std::uint16_t status, std::optional<std::string> service_text);

// An error with a fixed text.
ServiceError service_error(std::string message);

// The transport failure.
ServiceError transport_error();

}  // namespace vakr::backend
