#pragma once
// Hexadecimal text of bytes.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vakr::base {

// Lower-case hexadecimal digits, two per byte.
std::string hex_encode(std::span<const std::uint8_t> bytes);

// The bytes of an even number of hexadecimal digits of either case; nullopt for anything else.
std::optional<std::vector<std::uint8_t>> hex_decode(std::string_view text);

// True when the text is exactly `digits` hexadecimal digits of either case.
bool is_hex_digits(std::string_view text, std::size_t digits);

// The value of one hexadecimal digit of either case, or -1.
int hex_digit_value(char c);

// Percent-decoding as URLs and forms use it: "%XX" becomes its byte; a "%" without two
// hexadecimal digits after it stays as it is.
std::string percent_decode(std::string_view text);

}  // namespace vakr::base
