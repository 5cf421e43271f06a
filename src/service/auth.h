#pragma once
// The signed-in account and the reader of the service's token answer.

#include <string>
#include <string_view>

#include "base/result.h"

namespace vakr::service {

struct Auth {
    std::string access_token;  // "accessToken"
    std::string account_id;    // "accountId"
    std::string email;         // "email"
};

// Reads the token answer: one strict JSON object holding "accessToken", "accountId" and "email"
// exactly once each as strings; other members are skipped. The failure text is for tests only;
// callers show their own message.
Result<Auth> parse_auth(std::string_view bytes);

}  // namespace vakr::service
