#include "backend/origin.h"

#include "backend/api_client.h"
#include "base/url.h"

namespace vakr::backend {

Status validate_origin(const Config& config) {
    if (config.mode != "api")
        return fail(std::string(kTestModeRefused));

    auto url = base::Url::parse(config.base_url);
    if (!url)
        return fail(std::string(kInvalidOrigin));

    // An empty query ("…/?") counts as a query: only the bare origin is a service address.
    if (url->has_credentials() || url->query().has_value() || url->fragment().has_value() ||
        url->has_opaque_path() || url->pathname() != "/") {
        return fail(std::string(kOriginNotBare));
    }

    // The raw text is compared, not the parsed form: another letter case or an explicit default
    // port is a different setting as far as the user can see.
    if (url->scheme() != "https" ||
        strip_trailing_slashes(config.base_url) != strip_trailing_slashes(builtin_origin())) {
        return fail(std::string(kOriginMismatch));
    }
    return ok();
}

}  // namespace vakr::backend
