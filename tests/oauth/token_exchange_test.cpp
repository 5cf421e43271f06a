/*
 * Checks the JSON body of the token exchange: keys in alphabetical order with no white space, and
 * app version, grant type and platform added as constants. Quotes and backslashes in values are
 * escaped, while the apostrophe and the non-ASCII character pass through unchanged.
 */
#include "oauth/token_exchange.h"

#include <gtest/gtest.h>

namespace vakr::oauth {
namespace {

TEST(TokenExchangeBody, IsCompactSortedAndEscaped) {
    const std::string body = token_exchange_body({
        .code = "c0de",
        .code_verifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk",
        .redirect_uri = "http://127.0.0.1:4711/callback",
        .device_id = "0f8fad5b-d9cb-469f-a165-70867728950e",
        .device_name = "Kim's \"big\" PC\\字",
    });
    EXPECT_EQ(body,
              "{\"appVersion\":\"0.2.0-beta.5\",\"code\":\"c0de\","
              "\"codeVerifier\":\"dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk\","
              "\"deviceId\":\"0f8fad5b-d9cb-469f-a165-70867728950e\","
              "\"deviceName\":\"Kim's \\\"big\\\" PC\\\\字\",\"grantType\":\"authorization_code\","
              "\"platform\":\"windows\",\"redirectUri\":\"http://127.0.0.1:4711/callback\"}");
}

}  // namespace
}  // namespace vakr::oauth
