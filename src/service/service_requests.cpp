/*
 * Builds and sends the service requests. The catalogue and free-list fetches go through
 * send_limited with kJsonLimit and are then parsed, and the catalogue is also checked by
 * validate_catalogue. Logout goes through send_unread. note_exchange turns each result into the
 * state's online flag.
 */
#include "service/service_requests.h"

#include "backend/send_limited.h"
#include "fonts/font_id.h"

namespace vakr::service {

Status validate_catalogue(const std::vector<fonts::FontInfo>& catalogue) {
    constexpr std::size_t kMaxRecords = 500;
    constexpr std::size_t kMaxTextBytes = 200;
    // 501 records fail at once; exactly 500 pass.
    if (catalogue.size() > kMaxRecords)
        return fail(std::string(kBadCatalogue));
    for (const auto& info : catalogue) {
        // One bad record refuses the whole catalogue, so refresh_catalogue keeps the last good
        // one.
        if (!fonts::is_valid_font_id(info.id) || info.name.size() > kMaxTextBytes ||
            info.family.size() > kMaxTextBytes) {
            return fail(std::string(kBadCatalogue));
        }
    }
    return ok();
}

std::expected<std::vector<fonts::FontInfo>, backend::ServiceError> fetch_catalogue(
    const backend::ApiClient& client, std::string_view access_token) {
    backend::LimitedRequest request{
        .http = client.http,
        .request = {.method = "GET",
                    .url = backend::endpoint_url(client, "/v1/fonts"),
                    .headers = {{"Authorization", backend::bearer(access_token)}}},
        .limit = backend::kJsonLimit,
    };
    auto answer = backend::send_limited(request);
    if (!answer)
        return std::unexpected(std::move(answer.error()));
    auto catalogue = fonts::parse_catalogue(answer->body);
    // Parse details are dropped, and every unreadable body becomes kBadAnswer.
    if (!catalogue)
        return std::unexpected(backend::service_error(std::string(kBadAnswer)));
    if (auto valid = validate_catalogue(*catalogue); !valid) {
        return std::unexpected(backend::service_error(valid.error()));
    }
    return std::move(*catalogue);
}

std::expected<std::vector<fonts::FreeFont>, backend::ServiceError> fetch_free_catalogue(
    const backend::ApiClient& client) {
    backend::LimitedRequest request{
        .http = client.http,
        .request = {.method = "GET", .url = backend::free_endpoint_url(client)},
        .limit = backend::kJsonLimit,
    };
    auto answer = backend::send_limited(request);
    if (!answer)
        return std::unexpected(std::move(answer.error()));
    auto list = fonts::parse_free_catalogue(answer->body);
    if (!list)
        return std::unexpected(backend::service_error(std::string(kBadAnswer)));
    // Returned as parsed, without validation; refresh_free_fonts passes the list to
    // set_free_fonts.
    return std::move(*list);
}

bool send_logout(const backend::ApiClient& client, std::string_view access_token) {
    // Without an HTTP client nothing is sent, which reads as no answer.
    if (!client.http)
        return false;
    const backend::HttpRequest request{
        .method = "POST",
        .url = backend::endpoint_url(client, "/v1/auth/logout"),
        .headers = {{"Authorization", backend::bearer(access_token)}},
    };
    return backend::send_unread(*client.http, request);
}

void note_exchange(ServiceState& state, const backend::ServiceError* error) {
    // Only a transport failure marks the service offline; an error status still counts as an
    // answer.
    state.online = error == nullptr || !error->is_transport();
}

}  // namespace vakr::service
