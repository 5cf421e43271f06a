#pragma once
// Base64 with the URL-safe alphabet ("-" and "_"), without padding.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vakr::base {

std::string base64url_encode(std::span<const std::uint8_t> bytes);
std::string base64url_encode(std::string_view bytes);

// Strict: only the URL-safe alphabet, no padding, no white space, and the unused low bits of
// the last character must be zero.
Result<std::vector<std::uint8_t>> base64url_decode(std::string_view text);

}  // namespace vakr::base
