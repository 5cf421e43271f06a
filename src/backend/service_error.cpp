/*
 * Turns a non-2xx answer into a ServiceError. read_error_body pulls a short service text out of
 * the JSON body, and status_message prefers that text over a fixed message picked by status.
 */
#include "backend/service_error.h"

#include "base/json_read.h"
#include "base/utf8.h"

namespace vakr::backend {

std::optional<std::string> read_error_body(std::string_view bytes) {
    auto value = base::parse_json(bytes);
    if (!value || !value->is_object())
        return std::nullopt;
    // A repeated member: the last one counts, as in a map built from the object.
    const base::JsonValue* error = nullptr;
    for (const auto& member : value->members()) {
        if (member.name == "error")
            error = &member.value;
    }
    if (error == nullptr || !error->is_string())
        return std::nullopt;
    // Control characters are removed before the cut so they do not use up the kServiceTextChars
    // budget. Trimming comes after the cut so that white space exposed at the cut end is removed
    // too.
    std::string cleaned = base::remove_control_chars(error->as_string());
    std::string_view cut = base::utf8_truncate(cleaned, kServiceTextChars);
    std::string_view trimmed = base::trim_white_space(cut);
    if (trimmed.empty())
        return std::nullopt;
    return std::string(trimmed);
}

ServiceError status_message(std::uint16_t status, std::optional<std::string> service_text) {
    ServiceError error;
    error.kind = ServiceErrorKind::status;
    error.status = status;
    if (service_text) {
        error.message = std::move(*service_text);
    } else if (status == 409) {
        error.message = kConflictMessage;
    } else if (status == 429 || (status >= 500 && status <= 599)) {
        error.message = kTransportMessage;
    } else {
        error.message = kRefusalMessage;
    }
    return error;
}

ServiceError service_error(std::string message) {
    return ServiceError{std::move(message), ServiceErrorKind::other, std::nullopt};
}

ServiceError transport_error() {
    return ServiceError{std::string(kTransportMessage), ServiceErrorKind::transport, std::nullopt};
}

}  // namespace vakr::backend
