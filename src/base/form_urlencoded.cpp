/*
 * Serializes name/value pairs as application/x-www-form-urlencoded text and parses such text back.
 * Each parsed part is percent-decoded and then made into valid UTF-8 by utf8_decode_lossy.
 */
#include "base/form_urlencoded.h"

#include <algorithm>
#include <cstdint>

#include "base/hex.h"

namespace vakr::base {

namespace {

bool is_form_safe(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' ||
           c == '-' || c == '.' || c == '_';
}

// "+" as space, then "%XX" escapes; a "%" without two hex digits stays as it is.
std::string decode_bytes(std::string_view in) {
    // '+' is replaced before percent decoding, so an encoded "%2B" survives as a literal '+' and
    // is not turned into a space.
    std::string spaced(in);
    std::replace(spaced.begin(), spaced.end(), '+', ' ');
    return percent_decode(spaced);
}

}  // namespace

std::string form_urlencode_component(std::string_view text) {
    constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        // Every other byte, including each byte of a multi-byte UTF-8 character, becomes %XX with
        // upper-case hex, so "a b&" encodes as "a+b%26".
        if (is_form_safe(c)) {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

std::string form_urlencode(std::span<const FormField> fields) {
    std::string out;
    for (const FormField& field : fields) {
        // An address test stands in for a counter: '&' goes before every field but the first. An
        // empty span therefore gives an empty string, and duplicate names are all written.
        if (&field != fields.data())
            out += '&';
        out += form_urlencode_component(field.name);
        out += '=';
        out += form_urlencode_component(field.value);
    }
    return out;
}

std::string utf8_decode_lossy(std::string_view in) {
    constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(in.size());
    std::size_t i = 0;
    while (i < in.size()) {
        const unsigned char c = static_cast<unsigned char>(in[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        int needed = 0;
        unsigned char lower = 0x80, upper = 0xBF;
        // C0, C1, F5 to FF and stray continuation bytes 80 to BF fall to the else branch. The
        // narrowed second-byte ranges exclude overlong forms (E0, F0), surrogates (ED) and code
        // points above U+10FFFF (F4).
        if (c >= 0xC2 && c <= 0xDF) {
            needed = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            needed = 2;
            if (c == 0xE0)
                lower = 0xA0;
            if (c == 0xED)
                upper = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            needed = 3;
            if (c == 0xF0)
                lower = 0x90;
            if (c == 0xF4)
                upper = 0x8F;
        } else {
            out += kReplacement;
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        int seen = 0;
        while (seen < needed && j < in.size()) {
            const unsigned char d = static_cast<unsigned char>(in[j]);
            if (d < lower || d > upper)
                break;
            // Only the second byte has a narrowed range; every later byte must be 80 to BF.
            lower = 0x80;
            upper = 0xBF;
            ++j;
            ++seen;
        }
        // For E2 82 41, the 41 ends the run after one continuation byte. E2 82 become one U+FFFD,
        // and i moves to the 41, which is then copied as 'A'.
        if (seen == needed) {
            out.append(in.substr(i, j - i));
        } else {
            out += kReplacement;  // the offending byte is looked at again
        }
        i = j;
    }
    return out;
}

std::vector<FormField> form_urldecode(std::string_view input) {
    std::vector<FormField> fields;
    while (!input.empty()) {
        const std::size_t amp = input.find('&');
        const std::string_view sequence = input.substr(0, amp);
        input = amp == std::string_view::npos ? std::string_view() : input.substr(amp + 1);
        // Empty sequences, as in "a&&b" or after a trailing '&', add no field.
        if (sequence.empty())
            continue;
        const std::size_t eq = sequence.find('=');
        const std::string_view name = sequence.substr(0, eq);
        // Only the first '=' splits, so "a=1=2" gives the value "1=2", and "a" alone gives an
        // empty value.
        const std::string_view value =
            eq == std::string_view::npos ? std::string_view() : sequence.substr(eq + 1);
        fields.push_back(
            {utf8_decode_lossy(decode_bytes(name)), utf8_decode_lossy(decode_bytes(value))});
    }
    return fields;
}

}  // namespace vakr::base
