#pragma once
// The token request that trades the browser's authorization code for an account token.

#include <string>

namespace vakr::oauth {

struct TokenExchange {
    std::string code;
    std::string code_verifier;
    std::string redirect_uri;
    std::string device_id;
    std::string device_name;
};

// The compact JSON body: every member a string, in ascending byte order of the names.
std::string token_exchange_body(const TokenExchange& exchange);

}  // namespace vakr::oauth
