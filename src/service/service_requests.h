#pragma once
// The service requests that the state's operations send, each built from an ApiClient.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "backend/api_client.h"
#include "backend/service_error.h"
#include "fonts/font_info.h"
#include "fonts/free_font.h"
#include "service/service_state.h"

namespace vakr::service {

inline constexpr std::string_view kBadAnswer = "服務回應格式無效";
inline constexpr std::string_view kBadCatalogue = "字體目錄無效";

// At most 500 records; ids by the font id rule; name and family at most 200 bytes.
Status validate_catalogue(const std::vector<fonts::FontInfo>& catalogue);

// GET "/v1/fonts" with the bearer token, read, parsed and checked by the catalogue rule. An
// unreadable answer gives kBadAnswer, a rule breach kBadCatalogue.
std::expected<std::vector<fonts::FontInfo>, backend::ServiceError> fetch_catalogue(
    const backend::ApiClient& client, std::string_view access_token);

// GET on the free-font endpoint, parsed (not yet validated). An unreadable answer gives
// kBadAnswer.
std::expected<std::vector<fonts::FreeFont>, backend::ServiceError> fetch_free_catalogue(
    const backend::ApiClient& client);

// POST "/v1/auth/logout" with the bearer token; the answer is not read. True when the service
// answered at all.
bool send_logout(const backend::ApiClient& client, std::string_view access_token);

// Keeps `online` in step with the last exchange: false after a transport failure, true after
// any answer of the service (an error status is an answer too).
void note_exchange(ServiceState& state, const backend::ServiceError* error);

}  // namespace vakr::service
