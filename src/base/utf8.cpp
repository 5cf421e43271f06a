/*
 * Decodes UTF-8 one scalar value at a time with decode, which checks the lead byte and the allowed
 * range of the second byte so that overlong forms, surrogates and values above U+10FFFF come back
 * as invalid. Counting, cutting, cleaning and trimming all walk the text through decode, either
 * directly, through step or through for_each_char. Each of them moves one byte past anything
 * invalid, so malformed input always makes progress and yields one character per bad byte.
 * Encoding goes the other way through utf8_byte_length and append_utf8.
 */
#include "base/utf8.h"

namespace vakr::base {

namespace {

struct Decoded {
    char32_t c;
    std::size_t length;  // 0: the byte at the position starts no valid character
};

// Precondition: i < text.size(). Returns the value and its byte count. For example, E2 82 AC has
// lead 0xE2, so length is 3 and c starts as 2; then c becomes (2<<6)|0x02 = 0x82, and then
// (0x82<<6)|0x2C = 0x20AC.
Decoded decode(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
        return {lead, 1};
    }
    std::size_t length = 0;
    char32_t c = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // Leads 0xC0 and 0xC1 fall to the failure branch, because any two-byte form they start would
    // encode a value below U+0080.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        c = lead & 0x0F;
        if (lead == 0xE0)
            low = 0xA0;  // overlong
        if (lead == 0xED)
            high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        c = lead & 0x07;
        if (lead == 0xF0)
            low = 0x90;  // overlong
        if (lead == 0xF4)
            high = 0x8F;  // above U+10FFFF
    } else {
        return {0, 0};
    }
    // Only the second byte gets the narrowed range. Every later byte just has to be a continuation
    // byte, 0x80 to 0xBF.
    if (text.size() - i < length || byte(i + 1) < low || byte(i + 1) > high) {
        return {0, 0};
    }
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char b = byte(i + k);
        if (b < 0x80 || b > 0xBF) {
            return {0, 0};
        }
        c = (c << 6) | (b & 0x3F);
    }
    return {c, length};
}

// Length of the character at i, counting a byte that starts no valid character as one.
std::size_t step(std::string_view text, std::size_t i) {
    const std::size_t length = decode(text, i).length;
    return length == 0 ? 1 : length;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        // ASCII bytes are skipped without calling decode.
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        const std::size_t length = decode(text, i).length;
        if (length == 0) {
            return false;
        }
        i += length;
    }
    return true;
}

// The ranges are checked in order, so the surrogate test must come before the three-byte case,
// which would otherwise accept U+D800 to U+DFFF.
std::size_t utf8_byte_length(char32_t c) {
    if (c < 0x80)
        return 1;
    if (c < 0x800)
        return 2;
    if (c >= 0xD800 && c <= 0xDFFF)
        return 0;
    if (c < 0x10000)
        return 3;
    if (c <= 0x10FFFF)
        return 4;
    return 0;
}

// Example: U+00E9 takes two bytes, 0xC0|(0xE9>>6) = 0xC3 and 0x80|(0xE9&0x3F) = 0xA9.
void append_utf8(std::string& out, char32_t c) {
    switch (utf8_byte_length(c)) {
        case 1:
            out.push_back(static_cast<char>(c));
            break;
        case 2:
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
            break;
        case 3:
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
            break;
        case 4:
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
            break;
        default:
            // Length 0 means a surrogate or a value out of range, so the UTF-8 form of U+FFFD is
            // written instead.
            out.append("\xEF\xBF\xBD");
            break;
    }
}

std::size_t utf8_char_count(std::string_view text) {
    std::size_t count = 0;
    // Each invalid byte counts as one character, so "a\xFFb" gives 3.
    for (std::size_t i = 0; i < text.size(); i += step(text, i)) {
        ++count;
    }
    return count;
}

std::string_view utf8_truncate(std::string_view text, std::size_t max_chars) {
    std::size_t i = 0;
    // A max_chars of 0, or empty text, gives an empty view. The cut always falls where step ends,
    // so it lands on a character boundary or just after a single bad byte.
    for (std::size_t n = 0; n < max_chars && i < text.size(); ++n) {
        i += step(text, i);
    }
    return text.substr(0, i);
}

bool is_control_char(char32_t c) {
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

namespace {

// Calls `each` with the bytes of every character in turn and what they decode to (a byte that
// starts no valid character comes alone, with length 0).
template <class Each>
void for_each_char(std::string_view text, Each each) {
    std::size_t i = 0;
    while (i < text.size()) {
        const Decoded d = decode(text, i);
        const std::size_t length = d.length == 0 ? 1 : d.length;
        each(text.substr(i, length), d);
        i += length;
    }
}

}  // namespace

std::string remove_control_chars(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for_each_char(text, [&](std::string_view bytes, const Decoded& d) {
        // Bytes that start no valid character are kept, so the output is not guaranteed to be
        // valid UTF-8.
        if (d.length == 0 || !is_control_char(d.c))
            out.append(bytes);
    });
    return out;
}

std::string escape_control_chars(std::string_view text) {
    static constexpr char k_hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for_each_char(text, [&](std::string_view bytes, const Decoded& d) {
        if (d.length != 0 && !is_control_char(d.c)) {
            out.append(bytes);
            return;
        }
        // All bytes of the character are escaped, so U+0085 (C2 85) becomes \xC2\x85.
        for (const char c : bytes) {
            const auto byte = static_cast<unsigned char>(c);
            out += "\\x";
            out += k_hex[byte >> 4];
            out += k_hex[byte & 0xF];
        }
    });
    return out;
}

bool is_white_space(char32_t c) {
    switch (c) {
        case 0x0009:
        case 0x000A:
        case 0x000B:
        case 0x000C:
        case 0x000D:
        case 0x0020:
        case 0x0085:
        case 0x00A0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            // Covers U+2000 to U+200A, the one run of White_Space values that the cases above do
            // not list.
            return c >= 0x2000 && c <= 0x200A;
    }
}

std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const Decoded d = decode(text, begin);
        // An invalid byte stops the leading trim, just as a visible character does.
        if (d.length == 0 || !is_white_space(d.c)) {
            break;
        }
        begin += d.length;
    }
    std::size_t end = begin;  // one past the last character that is not white space
    std::size_t i = begin;
    // This pass walks forward from begin so that each character is decoded from its own first
    // byte. end moves past every character that is not white space, and an invalid byte counts as
    // not white space. If only white space follows begin, end stays at begin and the result is
    // empty.
    while (i < text.size()) {
        const Decoded d = decode(text, i);
        const std::size_t length = d.length == 0 ? 1 : d.length;
        i += length;
        if (d.length == 0 || !is_white_space(d.c)) {
            end = i;
        }
    }
    return text.substr(begin, end - begin);
}

}  // namespace vakr::base
