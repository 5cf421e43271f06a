#pragma once
// The backend setting that the user sees in the snapshot, with its JSON forms.

#include <string>

#include "base/json_read.h"
#include "base/result.h"

namespace vakr::backend {

struct Config {
    std::string mode;
    std::string base_url;  // JSON key "baseUrl"

    friend bool operator==(const Config&, const Config&) = default;
};

// The origin this program was built for: https, no path, no trailing "/".
const std::string& builtin_origin();

// Mode "api" with the built-in origin: the setting at start-up.
Config default_config();

// {"mode":...,"baseUrl":...}, compact, members in that order.
std::string serialize_config(const Config& config);

// The object form: "mode" and "baseUrl" required strings, other members ignored. The error texts
// are the reader's standard ones ("missing field `mode`", "invalid type: ...").
Result<Config> deserialize_config(const base::JsonValue& value);

// The array form: exactly the two strings mode and baseUrl.
Result<Config> deserialize_config_seq(const base::JsonValue& value);

// Either form, picked by the value's type (anything else is an invalid type).
Result<Config> read_config(const base::JsonValue& value);

}  // namespace vakr::backend
