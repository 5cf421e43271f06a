#include "oauth/token_exchange.h"

#include "base/json_write.h"
#include "oauth/browser_sign_in.h"

namespace vakr::oauth {

std::string token_exchange_body(const TokenExchange& exchange) {
    std::string body;
    base::JsonObjectWriter object(body);
    // The service reads the members in this order: keep it sorted by name.
    object.string("appVersion", kAppVersion);
    object.string("code", exchange.code);
    object.string("codeVerifier", exchange.code_verifier);
    object.string("deviceId", exchange.device_id);
    object.string("deviceName", exchange.device_name);
    object.string("grantType", "authorization_code");
    object.string("platform", kPlatform);
    object.string("redirectUri", exchange.redirect_uri);
    object.close();
    return body;
}

}  // namespace vakr::oauth
