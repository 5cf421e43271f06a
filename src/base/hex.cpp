/*
 * Hex conversion and percent-decoding that all rest on hex_digit_value, whose -1 marks any byte
 * that is not a hexadecimal digit.
 */
#include "base/hex.h"

namespace vakr::base {

int hex_digit_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // An escape needs two more bytes after the "%", so a "%" in the last two positions is
        // copied as it is.
        const bool escape = text[i] == '%' && i + 2 < text.size();
        const int high = escape ? hex_digit_value(text[i + 1]) : -1;
        const int low = escape ? hex_digit_value(text[i + 2]) : -1;
        if (high >= 0 && low >= 0) {
            // For "%2F", high is 2 and low is 15, giving 2 * 16 + 15 = 47, the byte "/".
            out += static_cast<char>(high * 16 + low);
            // Skips the two digits; the loop's own increment then moves past them.
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string hex_encode(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out(bytes.size() * 2, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The high nibble comes first: byte 0xA7 becomes "a7".
        out[2 * i] = kDigits[bytes[i] >> 4];
        out[2 * i + 1] = kDigits[bytes[i] & 0x0F];
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> hex_decode(std::string_view text) {
    // An odd length fails before any digit is looked at.
    if (text.size() % 2 != 0) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> out(text.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const int high = hex_digit_value(text[2 * i]);
        const int low = hex_digit_value(text[2 * i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        out[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return out;
}

bool is_hex_digits(std::string_view text, std::size_t digits) {
    if (text.size() != digits) {
        return false;
    }
    // An empty text with digits 0 passes, since the loop never runs.
    for (char c : text) {
        if (hex_digit_value(c) < 0) {
            return false;
        }
    }
    return true;
}

}  // namespace vakr::base
