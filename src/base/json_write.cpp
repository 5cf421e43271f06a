#include "base/json_write.h"

#include <charconv>
#include <cstring>

namespace vakr::base {

namespace {

// Length of the valid UTF-8 sequence starting at text[i] (at least two bytes long), or 0.
std::size_t multibyte_length(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;  // no overlong forms
        if (lead == 0xED)
            high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;  // no overlong forms
        if (lead == 0xF4)
            high = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (text.size() - i < length) {
        return 0;
    }
    if (byte(i + 1) < low || byte(i + 1) > high) {
        return 0;
    }
    for (std::size_t k = 2; k < length; ++k) {
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) {
            return 0;
        }
    }
    return length;
}

// Whether any of the eight bytes needs a look: below U+0020, '"', '\\' or a non-ASCII byte.
bool word_needs_look(std::uint64_t word) {
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kHigh = 0x8080808080808080u;
    const auto has_zero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHigh; };
    const std::uint64_t below_space = (word - kOnes * 0x20) & ~word & kHigh;
    return ((word & kHigh) | below_space | has_zero(word ^ (kOnes * '"')) |
            has_zero(word ^ (kOnes * '\\'))) != 0;
}

bool is_plain_ascii(unsigned char c) {
    return c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
}

// The index of the first byte at or after `i` that is not plain ASCII, eight bytes at a time
// where it can.
std::size_t skip_plain_ascii(std::string_view text, std::size_t i) {
    while (text.size() - i >= 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, sizeof word);
        if (word_needs_look(word))
            break;
        i += 8;
    }
    while (i < text.size() && is_plain_ascii(static_cast<unsigned char>(text[i])))
        ++i;
    return i;
}

// The letter of JSON's two-character escape for `c`, or 0 when it has none.
char short_escape(unsigned char c) {
    switch (c) {
        case '"':
            return '"';
        case '\\':
            return '\\';
        case '\n':
            return 'n';
        case '\r':
            return 'r';
        case '\t':
            return 't';
        case '\b':
            return 'b';
        case '\f':
            return 'f';
        default:
            return 0;
    }
}

// Writes the escape of one ASCII byte that cannot stand as it is, or U+FFFD for a byte of
// invalid UTF-8.
void append_escape(std::string& out, unsigned char c) {
    static constexpr char kHex[] = "0123456789abcdef";
    if (c >= 0x80) {
        out.append("\xEF\xBF\xBD");  // a byte that starts no character
    } else if (const char letter = short_escape(c); letter != 0) {
        const char escape[] = {'\\', letter};
        out.append(escape, sizeof escape);
    } else {
        const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0x0F]};
        out.append(escape, sizeof escape);
    }
}

}  // namespace

void write_json_string(std::string& out, std::string_view text) {
    out.push_back('"');
    // Bytes that go out as they are collect into one run, appended in one piece when an escape,
    // a replacement or the end interrupts it; valid UTF-8 sequences stay in the run.
    std::size_t run = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        i = skip_plain_ascii(text, i);
        if (i == text.size())
            break;
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            if (const std::size_t length = multibyte_length(text, i); length != 0) {
                i += length;
                continue;
            }
        }
        out.append(text.substr(run, i - run));
        append_escape(out, c);
        run = ++i;
    }
    out.append(text.substr(run));
    out.push_back('"');
}

void write_json_bool(std::string& out, bool value) {
    out.append(value ? "true" : "false");
}

void write_json_unsigned(std::string& out, std::uint64_t value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void write_json_null(std::string& out) {
    out.append("null");
}

JsonObjectWriter::JsonObjectWriter(std::string& out) : out_(out) {
    out_.push_back('{');
}

std::string& JsonObjectWriter::key(std::string_view name) {
    if (!first_) {
        out_.push_back(',');
    }
    first_ = false;
    write_json_string(out_, name);
    out_.push_back(':');
    return out_;
}

void JsonObjectWriter::string(std::string_view name, std::string_view value) {
    write_json_string(key(name), value);
}

void JsonObjectWriter::boolean(std::string_view name, bool value) {
    write_json_bool(key(name), value);
}

void JsonObjectWriter::unsigned_integer(std::string_view name, std::uint64_t value) {
    write_json_unsigned(key(name), value);
}

void JsonObjectWriter::null(std::string_view name) {
    write_json_null(key(name));
}

void JsonObjectWriter::close() {
    out_.push_back('}');
}

JsonArrayWriter::JsonArrayWriter(std::string& out) : out_(out) {
    out_.push_back('[');
}

std::string& JsonArrayWriter::next() {
    if (!first_) {
        out_.push_back(',');
    }
    first_ = false;
    return out_;
}

void JsonArrayWriter::string(std::string_view value) {
    write_json_string(next(), value);
}

void JsonArrayWriter::boolean(bool value) {
    write_json_bool(next(), value);
}

void JsonArrayWriter::unsigned_integer(std::uint64_t value) {
    write_json_unsigned(next(), value);
}

void JsonArrayWriter::null() {
    write_json_null(next());
}

void JsonArrayWriter::close() {
    out_.push_back(']');
}

}  // namespace vakr::base
