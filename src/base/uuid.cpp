/*
 * Converts between 16-byte UUIDs and their text forms. parse_uuid picks a form from the total
 * length: 32, 36, 38 with braces, or 45 with the "urn:uuid:" prefix. It strips any wrapper and
 * hands the rest to parse_digits, which reads hex pairs into bytes and expects hyphens at fixed
 * offsets. format_uuid writes the reverse, always lower-case and hyphenated. uuid_v4_from_bytes
 * stamps the version and variant bits onto caller-supplied bytes.
 */
#include "base/uuid.h"

#include <cstddef>

#include "base/hex.h"

namespace vakr::base {

namespace {

// Only `a` is folded to lower case, so `b` must already be lower-case. kUrn is.
bool iequals_ascii(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (x != b[i])
            return false;
    }
    return true;
}

// 32 hex digits, with hyphens exactly at the 8-4-4-4-12 boundaries when `hyphens` is set.
Result<Uuid> parse_digits(std::string_view text, bool hyphens) {
    // The length check comes first, which caps the decoded pairs at 16 so that bytes[out++] stays
    // in range.
    const std::size_t expected = hyphens ? 36 : 32;
    if (text.size() != expected)
        return fail("UUID 格式無效");
    Uuid uuid;
    std::size_t out = 0;
    for (std::size_t i = 0; i < text.size();) {
        // Offsets 8, 13, 18 and 23 of the 36-character form are the hyphens. Every digit group has
        // an even length, so a hex pair never straddles one.
        if (hyphens && (i == 8 || i == 13 || i == 18 || i == 23)) {
            if (text[i] != '-')
                return fail("UUID 格式無效");
            ++i;
            continue;
        }
        const int hi = hex_digit_value(text[i]);
        const int lo = i + 1 < text.size() ? hex_digit_value(text[i + 1]) : -1;
        // A negative digit value, including a hyphen met where a digit belongs, fails the parse.
        if (hi < 0 || lo < 0)
            return fail("UUID 格式無效");
        uuid.bytes[out++] = static_cast<std::uint8_t>(hi * 16 + lo);
        i += 2;
    }
    return uuid;
}

}  // namespace

Uuid uuid_v4_from_bytes(std::array<std::uint8_t, 16> random) {
    Uuid uuid{random};
    // The high nibble of byte 6 becomes 4 and the top two bits of byte 8 become 10. For example,
    // 0xFF and 0xFF turn into 0x4F and 0xBF.
    uuid.bytes[6] = static_cast<std::uint8_t>((uuid.bytes[6] & 0x0F) | 0x40);  // version 4
    uuid.bytes[8] = static_cast<std::uint8_t>((uuid.bytes[8] & 0x3F) | 0x80);  // RFC variant
    return uuid;
}

Result<Uuid> parse_uuid(std::string_view text) {
    constexpr std::string_view kUrn = "urn:uuid:";
    if (text.size() == 32)
        return parse_digits(text, false);
    if (text.size() == 36)
        return parse_digits(text, true);
    if (text.size() == 38 && text.front() == '{' && text.back() == '}')
        return parse_digits(text.substr(1, 36), true);
    // The length is 9 + 36 = 45.
    if (text.size() == kUrn.size() + 36 && iequals_ascii(text.substr(0, kUrn.size()), kUrn))
        return parse_digits(text.substr(kUrn.size()), true);
    return fail("UUID 格式無效");
}

std::string format_uuid(const Uuid& uuid) {
    constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < uuid.bytes.size(); ++i) {
        // A hyphen before bytes 4, 6, 8 and 10 gives digit groups of 8-4-4-4-12.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out += '-';
        out += kHex[uuid.bytes[i] >> 4];
        out += kHex[uuid.bytes[i] & 0x0F];
    }
    return out;
}

}  // namespace vakr::base
