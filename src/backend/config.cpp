/*
 * Reads and writes the backend setting as JSON, in the object form and in the two-string array
 * form, with read_config choosing between them by the value's type. Reader errors follow a fixed
 * wording: unexpected_text names a wrong value by its kind and value, and float_text rewrites
 * numbers so that their text matches the reader's.
 */
#include "backend/config.h"

#include <array>
#include <charconv>
#include <cmath>
#include <locale>
#include <sstream>

#include "base/json_write.h"

namespace vakr::backend {

namespace {

// A number as the reader names it: the shortest decimal that reads back as the same double,
// without exponent, with at least one decimal ("1e3" is "1000.0", "1.50" is "1.5"). Numbers that no
// double holds keep their text.
std::string float_text(const std::string& raw) {
    // A stream in the classic locale reads "." as the decimal point whatever the user's locale.
    std::istringstream in(raw);
    in.imbue(std::locale::classic());
    double number = 0;
    in >> number;
    // The whole text must read as one finite number; a failed read, text left over after it, or an
    // infinite result keeps the raw text.
    if (in.fail() || in.peek() != std::char_traits<char>::eof() || !std::isfinite(number))
        return raw;
    // Fixed format with no precision gives the shortest text that reads back the same; 400
    // characters leave room for the widest, such as the 309 integer digits of the largest double.
    std::array<char, 400> buffer{};
    auto [last, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), number,
                                       std::chars_format::fixed);
    if (error != std::errc())
        return raw;
    std::string text(buffer.data(), last);
    // Whole numbers get ".0": "1e3" is written as "1000" and becomes "1000.0".
    if (text.find('.') == std::string::npos)
        text += ".0";
    return text;
}

// How a value of the wrong kind is named in a reader error ("integer `5`", "map", ...).
std::string unexpected_text(const base::JsonValue& value) {
    switch (value.type()) {
        case base::JsonType::null:
            return "null";
        case base::JsonType::boolean:
            return value.as_bool() ? "boolean `true`" : "boolean `false`";
        case base::JsonType::unsigned_integer:
            return "integer `" + std::to_string(value.as_unsigned()) + "`";
        case base::JsonType::negative_integer:
            return "integer `" + std::to_string(value.as_negative()) + "`";
        case base::JsonType::number:
            return "floating point `" + float_text(value.raw_number()) + "`";
        case base::JsonType::string: {
            // The string is quoted and escaped as JSON, so the value a gives: string "a".
            std::string text = "string ";
            base::write_json_string(text, value.as_string());
            return text;
        }
        case base::JsonType::array:
            return "sequence";
        case base::JsonType::object:
            return "map";
    }
    // Reached only when the type holds a value outside the listed kinds.
    return "value";
}

std::string invalid_type(const base::JsonValue& value, std::string_view expected) {
    // A number 5 where a string is due gives "invalid type: integer `5`, expected a string".
    return "invalid type: " + unexpected_text(value) + ", expected " + std::string(expected);
}

}  // namespace

Config default_config() {
    return Config{"api", builtin_origin()};
}

std::string serialize_config(const Config& config) {
    std::string out;
    base::JsonObjectWriter object(out);
    object.string("mode", config.mode);
    object.string("baseUrl", config.base_url);
    object.close();
    return out;
}

Result<Config> deserialize_config(const base::JsonValue& value) {
    if (!value.is_object())
        return fail(invalid_type(value, "struct Config"));
    static constexpr std::array<std::string_view, 2> kFields = {"mode", "baseUrl"};
    // Pointers into the value's strings, in kFields order; null means not yet seen. They are
    // copied into the Config before returning.
    std::array<const std::string*, 2> found{};
    // Members are taken in order, as they arrive; the first fault ends the reading.
    for (const base::JsonMember& member : value.members()) {
        // Each member is compared with both names; a member matching neither is passed over.
        for (std::size_t i = 0; i < kFields.size(); ++i) {
            if (member.name != kFields[i])
                continue;
            // A second "mode" fails even when the first one was valid.
            if (found[i] != nullptr)
                return fail("duplicate field `" + std::string(kFields[i]) + "`");
            // A wrong kind fails at once: {"mode":1} reports the integer, not the missing baseUrl.
            if (!member.value.is_string())
                return fail(invalid_type(member.value, "a string"));
            found[i] = &member.value.as_string();
        }
    }
    // Missing fields are named in field order, so {} gives "missing field `mode`".
    for (std::size_t i = 0; i < kFields.size(); ++i) {
        if (found[i] == nullptr)
            return fail("missing field `" + std::string(kFields[i]) + "`");
    }
    return Config{*found[0], *found[1]};
}

Result<Config> deserialize_config_seq(const base::JsonValue& value) {
    if (!value.is_array())
        return fail(invalid_type(value, "struct Config"));
    const auto& items = value.items();
    std::array<const std::string*, 2> parts{};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // A short array fails at its first absent index: ["api"] gives "invalid length 1, expected
        // struct Config with 2 elements".
        if (i >= items.size()) {
            return fail("invalid length " + std::to_string(i) +
                        ", expected struct Config with 2 elements");
        }
        if (!items[i].is_string())
            return fail(invalid_type(items[i], "a string"));
        parts[i] = &items[i].as_string();
    }
    // Length is checked only after both strings pass, so ["a","b",3] gives "invalid length 3" and
    // the third element's kind is never looked at.
    if (items.size() > parts.size()) {
        return fail("invalid length " + std::to_string(items.size()) +
                    ", expected fewer elements in array");
    }
    return Config{*parts[0], *parts[1]};
}

Result<Config> read_config(const base::JsonValue& value) {
    // Every value that is not an array, objects and all others alike, goes to the object form,
    // which rejects non-objects as an invalid type for "struct Config".
    if (value.is_array())
        return deserialize_config_seq(value);
    return deserialize_config(value);
}

}  // namespace vakr::backend
