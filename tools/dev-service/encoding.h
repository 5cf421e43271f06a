#pragma once
// Byte encodings that the service and its control protocol share.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vakr::devservice {

std::array<unsigned char, 32> sha256(std::string_view bytes);
// Without padding.
std::string base64url(std::string_view bytes);
// The standard alphabet with padding, for bytes inside JSON texts.
std::string base64(std::string_view bytes);
std::optional<std::string> from_base64(std::string_view text);
// application/x-www-form-urlencoded, as query values are written.
std::string form_encode(std::string_view text);

}  // namespace vakr::devservice
