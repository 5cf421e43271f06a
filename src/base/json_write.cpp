#include "base/json_write.h"

#include <charconv>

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

}  // namespace

void write_json_string(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.reserve(out.size() + text.size() + 2);
    out.push_back('"');
    std::size_t i = 0;
    while (i < text.size()) {
        // Copy the longest run that needs no escaping in one go.
        std::size_t run = i;
        while (run < text.size()) {
            const unsigned char c = static_cast<unsigned char>(text[run]);
            if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) {
                break;
            }
            ++run;
        }
        out.append(text.substr(i, run - i));
        i = run;
        if (i == text.size()) {
            break;
        }
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const std::size_t length = multibyte_length(text, i);
            if (length == 0) {
                out.append("\xEF\xBF\xBD");  // U+FFFD for a byte that starts no character
                ++i;
            } else {
                out.append(text.substr(i, length));
                i += length;
            }
            continue;
        }
        switch (c) {
            case '"':
                out.append("\\\"");
                break;
            case '\\':
                out.append("\\\\");
                break;
            case '\n':
                out.append("\\n");
                break;
            case '\r':
                out.append("\\r");
                break;
            case '\t':
                out.append("\\t");
                break;
            case '\b':
                out.append("\\b");
                break;
            case '\f':
                out.append("\\f");
                break;
            default:
                out.append("\\u00");
                out.push_back(kHex[c >> 4]);
                out.push_back(kHex[c & 0x0F]);
                break;
        }
        ++i;
    }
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
