/*
 * Builds the service connection: create checks the setting's origin first, then makes the shared
 * HTTPS client, by default with the built-in roots. The URL helpers join the stored origin, minus
 * its trailing slashes, with fixed paths.
 */
#include "backend/api_client.h"

#include "backend/origin.h"
#include "backend/trusted_roots.h"

namespace vakr::backend {

std::string_view strip_trailing_slashes(std::string_view text) {
    while (!text.empty() && text.back() == '/')
        text.remove_suffix(1);
    return text;
}

Result<ApiClient> ApiClient::create(Config config) {
    HttpClientOptions options;
    options.trusted_roots_pem = std::string(trusted_roots_pem());
    return create(std::move(config), std::move(options));
}

Result<ApiClient> ApiClient::create(Config config, HttpClientOptions options) {
    // The origin is checked before any client is made, so a refused setting never reaches the TLS
    // setup.
    if (auto valid = validate_origin(config); !valid)
        return fail(valid.error());
    auto http = HttpClient::create(std::move(options));
    // The client's own error text is dropped; callers only ever see kClientNotBuilt.
    if (!http)
        return fail(std::string(kClientNotBuilt));
    return ApiClient{std::move(config.mode), std::move(config.base_url), std::move(*http)};
}

std::string endpoint_url(const ApiClient& client, std::string_view path) {
    std::string url(strip_trailing_slashes(client.origin));
    url += "/api/desktop";
    url += path;
    return url;
}

std::string free_endpoint_url(const ApiClient& client) {
    std::string url(strip_trailing_slashes(client.origin));
    url += "/api/free-desktop.php";
    return url;
}

}  // namespace vakr::backend
