#pragma once
// Strict JSON reading (RFC 8259) into a small value tree of our own.
//
// The tree keeps what the readers of service answers and journals need to tell apart: "-0" from
// "0", integers from numbers with a fraction or exponent (kept as their raw text), and object
// members as an ordered list that keeps duplicate names, so that each caller decides what a
// duplicate means. Neither building nor destroying a tree recurses, so any nesting that fits into
// memory is safe.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vakr::base {

enum class JsonType {
    null,
    boolean,
    unsigned_integer,  // an integer without a minus sign that fits into 64 bits
    negative_integer,  // an integer with a minus sign that fits into 64 bits ("-0" included)
    number,            // anything else the grammar calls a number; kept as raw text
    string,
    array,
    object,
};

struct JsonMember;

// One JSON value. Move-only: copies of deep trees are never needed.
class JsonValue {
  public:
    JsonValue() = default;  // null
    ~JsonValue();
    JsonValue(JsonValue&& other) noexcept;
    JsonValue& operator=(JsonValue&& other) noexcept;
    JsonValue(const JsonValue&) = delete;
    JsonValue& operator=(const JsonValue&) = delete;

    // A deep copy, made without recursion.
    JsonValue clone() const;

    static JsonValue make_bool(bool value);
    static JsonValue make_unsigned(std::uint64_t value);
    static JsonValue make_negative(std::int64_t value);
    static JsonValue make_number(std::string raw_text);
    static JsonValue make_string(std::string text);
    static JsonValue make_array();
    static JsonValue make_object();

    JsonType type() const { return type_; }
    bool is_null() const { return type_ == JsonType::null; }
    bool is_bool() const { return type_ == JsonType::boolean; }
    bool is_unsigned() const { return type_ == JsonType::unsigned_integer; }
    bool is_negative() const { return type_ == JsonType::negative_integer; }
    bool is_number() const { return type_ == JsonType::number; }
    bool is_string() const { return type_ == JsonType::string; }
    bool is_array() const { return type_ == JsonType::array; }
    bool is_object() const { return type_ == JsonType::object; }
    // An array or object whose contents the reader dropped (JsonReadOptions::keep_depth).
    bool elided() const { return elided_; }

    // Accessors; each requires the matching type.
    bool as_bool() const { return boolean_; }
    std::uint64_t as_unsigned() const { return integer_; }
    std::int64_t as_negative() const { return static_cast<std::int64_t>(integer_); }
    const std::string& raw_number() const { return text_; }
    const std::string& as_string() const { return text_; }
    std::string& as_string() { return text_; }
    const std::vector<JsonValue>& items() const { return items_; }
    std::vector<JsonValue>& items() { return items_; }
    const std::vector<JsonMember>& members() const { return members_; }
    std::vector<JsonMember>& members() { return members_; }

    // The first member of that name (exact byte comparison), or null when there is none or this
    // is not an object.
    const JsonValue* find(std::string_view name) const;
    // How many members carry that name (0 when this is not an object).
    std::size_t count(std::string_view name) const;

  private:
    friend class JsonTreeBuilder;

    JsonType type_ = JsonType::null;
    bool boolean_ = false;
    bool elided_ = false;
    std::uint64_t integer_ = 0;  // a negative integer is kept in two's complement
    std::string text_;           // string value or raw number text
    std::vector<JsonValue> items_;
    std::vector<JsonMember> members_;
};

struct JsonMember {
    std::string name;
    JsonValue value;
};

struct JsonReadOptions {
    // Deepest nesting of arrays and objects allowed, the outermost counting as level 1;
    // 0 means unlimited.
    std::size_t max_depth = 0;
    // Deepest level whose arrays and objects keep their contents; deeper ones are still read in
    // full and checked, but kept as empty containers marked elided(). Readers that never look
    // inside such values save the memory of keeping them. 0 keeps everything.
    std::size_t keep_depth = 0;
};

// Reads the whole input as one JSON value with nothing but JSON white space around it. Refuses a
// byte-order mark, empty input, comments, trailing commas, invalid UTF-8, lone surrogates, raw
// control characters in strings and nesting beyond the limit. The error text says what went wrong
// and at which byte; it is meant for tests and diagnostics, never for the user.
Result<JsonValue> parse_json(std::string_view text, JsonReadOptions options = {});
inline Result<JsonValue> parse_json(std::span<const std::uint8_t> bytes,
                                    JsonReadOptions options = {}) {
    return parse_json(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                      options);
}

// Picks the members named in `names` out of an object: result[i] is the value of the member
// named names[i], or null when absent. A second member of one of these names fails; members of
// other names are left alone.
Result<std::vector<const JsonValue*>> pick_unique_members(std::span<const JsonMember> members,
                                                          std::span<const std::string_view> names);

// A short name of the value's type for error texts ("null", "string", ...).
std::string_view json_type_name(JsonType type);

}  // namespace vakr::base
