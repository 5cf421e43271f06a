#pragma once
// The connection to the service: the accepted setting and the shared HTTPS client.

#include <memory>
#include <string>
#include <string_view>

#include "backend/config.h"
#include "backend/http_client.h"
#include "base/result.h"

namespace vakr::backend {

inline constexpr std::string_view kClientNotBuilt = "無法建立安全連線";

struct ApiClient {
    std::string mode;
    std::string origin;  // the setting's baseUrl byte for byte (may end in "/")
    std::shared_ptr<HttpClient> http;

    // Checks the origin rule, then builds a client with the built-in roots. (Named `create`:
    // `new` is taken in C++.)
    static Result<ApiClient> create(Config config);
    // The same with roots of the caller's choosing.
    static Result<ApiClient> create(Config config, HttpClientOptions options);
};

// origin without its trailing "/"s + "/api/desktop" + path (path begins with "/").
std::string endpoint_url(const ApiClient& client, std::string_view path);

// origin without its trailing "/"s + "/api/free-desktop.php".
std::string free_endpoint_url(const ApiClient& client);

// The text without every trailing "/".
std::string_view strip_trailing_slashes(std::string_view text);

}  // namespace vakr::backend
