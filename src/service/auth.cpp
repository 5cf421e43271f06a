/*
 * Reads an authentication answer into Auth. The answer must be a JSON object whose accessToken,
 * accountId and email members are strings. Other top-level members are allowed but not kept.
 */
#include "service/auth.h"

#include <array>
#include <string_view>

#include "base/json_read.h"

namespace vakr::service {

Result<Auth> parse_auth(std::string_view bytes) {
    // Only the top-level members are kept; whatever other members hold is still read and
    // checked, but not stored.
    auto document = base::parse_json(bytes, {.max_depth = 0, .keep_depth = 1});
    if (!document)
        return fail(document.error());
    if (!document->is_object())
        return fail("the answer is not an object");
    static constexpr std::array<std::string_view, 3> kNames = {"accessToken", "accountId", "email"};
    auto picked = base::pick_unique_members(document->members(), kNames);
    if (!picked)
        return fail(picked.error());
    // Members are checked in kNames order, so only the first missing or non-string member is
    // reported.
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        const base::JsonValue* value = (*picked)[i];
        if (value == nullptr)
            return fail("missing member " + std::string(kNames[i]));
        if (!value->is_string())
            return fail("member " + std::string(kNames[i]) + " is not a string");
    }
    // The entries of picked follow kNames: 0 is the token, 1 the account and 2 the email.
    return Auth{(*picked)[0]->as_string(), (*picked)[1]->as_string(), (*picked)[2]->as_string()};
}

}  // namespace vakr::service
