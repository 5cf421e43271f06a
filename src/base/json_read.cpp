#include "base/json_read.h"

#include <nlohmann/json.hpp>

#include <exception>
#include <utility>

namespace vakr::base {

namespace {

// A number token whose value lies beyond the range of a double. The JSON grammar has no such
// limit, but nlohmann refuses these with "number overflow"; they are handed to it as a zero of the
// same length (so byte offsets stay right), and the builder puts the original text back.
struct HugeNumber {
    std::size_t ordinal;  // index among all number tokens of the document, in document order
    std::size_t offset;
    std::string_view text;
};

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// True when `token` is one JSON number by the grammar and its decimal exponent (that of its
// first significant digit) is 308 or more: every double-overflowing number is among these.
bool is_huge_number(std::string_view token) {
    std::size_t i = 0;
    if (i < token.size() && token[i] == '-')
        ++i;
    const std::size_t int_begin = i;
    if (i < token.size() && token[i] == '0') {
        ++i;
    } else {
        if (i >= token.size() || !is_digit(token[i]))
            return false;
        while (i < token.size() && is_digit(token[i]))
            ++i;
    }
    const std::string_view int_part = token.substr(int_begin, i - int_begin);
    std::string_view frac_part;
    if (i < token.size() && token[i] == '.') {
        const std::size_t begin = ++i;
        while (i < token.size() && is_digit(token[i]))
            ++i;
        if (i == begin)
            return false;
        frac_part = token.substr(begin, i - begin);
    }
    long long exponent = 0;
    if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
        ++i;
        bool negative = false;
        if (i < token.size() && (token[i] == '+' || token[i] == '-'))
            negative = token[i++] == '-';
        const std::size_t begin = i;
        while (i < token.size() && is_digit(token[i])) {
            // Saturate: beyond this the answer no longer changes.
            if (exponent < 1'000'000'000'000LL)
                exponent = exponent * 10 + (token[i] - '0');
            ++i;
        }
        if (i == begin)
            return false;
        if (negative)
            exponent = -exponent;
    }
    if (i != token.size())
        return false;
    long long magnitude = 0;
    if (const auto first = int_part.find_first_not_of('0'); first != std::string_view::npos) {
        magnitude = static_cast<long long>(int_part.size() - 1 - first);
    } else if (const auto lead = frac_part.find_first_not_of('0'); lead != std::string_view::npos) {
        magnitude = -static_cast<long long>(lead + 1);
    } else {
        return false;  // zero
    }
    return magnitude + exponent >= 308;
}

bool is_number_char(char c) {
    return is_digit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

std::vector<HugeNumber> find_huge_numbers(std::string_view text) {
    std::vector<HugeNumber> found;
    std::size_t ordinal = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '"') {
            // Skip the string; an escaped quotation mark does not end it.
            ++i;
            while (i < text.size() && text[i] != '"') {
                i += text[i] == '\\' ? 2 : 1;
            }
            ++i;
        } else if (c == '-' || is_digit(c)) {
            std::size_t end = i + 1;
            while (end < text.size() && is_number_char(text[end]))
                ++end;
            const std::string_view token = text.substr(i, end - i);
            if (is_huge_number(token))
                found.push_back(HugeNumber{ordinal, i, token});
            ++ordinal;
            i = end;
        } else {
            ++i;
        }
    }
    return found;
}

}  // namespace

JsonValue::~JsonValue() {
    if (items_.empty() && members_.empty()) {
        return;
    }
    // Children are moved onto a stack of our own and emptied there, so destroying a tree of any
    // depth never recurses deeper than one level.
    std::vector<JsonValue> stack;
    auto take_children = [&stack](JsonValue& value) {
        for (JsonValue& item : value.items_) {
            stack.push_back(std::move(item));
        }
        value.items_.clear();
        for (JsonMember& member : value.members_) {
            stack.push_back(std::move(member.value));
        }
        value.members_.clear();
    };
    take_children(*this);
    while (!stack.empty()) {
        JsonValue value = std::move(stack.back());
        stack.pop_back();
        take_children(value);
    }
}

JsonValue::JsonValue(JsonValue&& other) noexcept
    : type_(other.type_),
      boolean_(other.boolean_),
      elided_(other.elided_),
      integer_(other.integer_),
      text_(std::move(other.text_)),
      items_(std::move(other.items_)),
      members_(std::move(other.members_)) {
    // A moved-from vector is empty, so the source holds no children any more.
    other.type_ = JsonType::null;
}

JsonValue& JsonValue::operator=(JsonValue&& other) noexcept {
    if (this != &other) {
        // The old contents go through the iterative destructor.
        JsonValue old(std::move(*this));
        type_ = other.type_;
        boolean_ = other.boolean_;
        elided_ = other.elided_;
        integer_ = other.integer_;
        text_ = std::move(other.text_);
        items_ = std::move(other.items_);
        members_ = std::move(other.members_);
        other.type_ = JsonType::null;
        other.items_.clear();
        other.members_.clear();
    }
    return *this;
}

JsonValue JsonValue::clone() const {
    const auto shallow = [](const JsonValue& from) {
        JsonValue to;
        to.type_ = from.type_;
        to.boolean_ = from.boolean_;
        to.elided_ = from.elided_;
        to.integer_ = from.integer_;
        to.text_ = from.text_;
        return to;
    };
    JsonValue root = shallow(*this);
    // Each copy's children are created in full before their addresses are taken, so the
    // pointers on the work list stay valid.
    std::vector<std::pair<const JsonValue*, JsonValue*>> work = {{this, &root}};
    while (!work.empty()) {
        const auto [from, to] = work.back();
        work.pop_back();
        to->items_.reserve(from->items_.size());
        for (const JsonValue& item : from->items_) {
            to->items_.push_back(shallow(item));
        }
        to->members_.reserve(from->members_.size());
        for (const JsonMember& member : from->members_) {
            to->members_.push_back(JsonMember{member.name, shallow(member.value)});
        }
        for (std::size_t i = 0; i < from->items_.size(); ++i) {
            work.emplace_back(&from->items_[i], &to->items_[i]);
        }
        for (std::size_t i = 0; i < from->members_.size(); ++i) {
            work.emplace_back(&from->members_[i].value, &to->members_[i].value);
        }
    }
    return root;
}

JsonValue JsonValue::make_bool(bool value) {
    JsonValue v;
    v.type_ = JsonType::boolean;
    v.boolean_ = value;
    return v;
}

JsonValue JsonValue::make_unsigned(std::uint64_t value) {
    JsonValue v;
    v.type_ = JsonType::unsigned_integer;
    v.integer_ = value;
    return v;
}

JsonValue JsonValue::make_negative(std::int64_t value) {
    JsonValue v;
    v.type_ = JsonType::negative_integer;
    v.integer_ = static_cast<std::uint64_t>(value);
    return v;
}

JsonValue JsonValue::make_number(std::string raw_text) {
    JsonValue v;
    v.type_ = JsonType::number;
    v.text_ = std::move(raw_text);
    return v;
}

JsonValue JsonValue::make_string(std::string text) {
    JsonValue v;
    v.type_ = JsonType::string;
    v.text_ = std::move(text);
    return v;
}

JsonValue JsonValue::make_array() {
    JsonValue v;
    v.type_ = JsonType::array;
    return v;
}

JsonValue JsonValue::make_object() {
    JsonValue v;
    v.type_ = JsonType::object;
    return v;
}

const JsonValue* JsonValue::find(std::string_view name) const {
    for (const JsonMember& member : members_) {
        if (member.name == name) {
            return &member.value;
        }
    }
    return nullptr;
}

std::size_t JsonValue::count(std::string_view name) const {
    std::size_t n = 0;
    for (const JsonMember& member : members_) {
        if (member.name == name) {
            ++n;
        }
    }
    return n;
}

// Receives nlohmann's SAX events and builds the tree. nlohmann's parser keeps its own state on
// the heap, and so does this builder: nothing recurses.
class JsonTreeBuilder {
  public:
    JsonTreeBuilder(const JsonReadOptions& options, std::span<const HugeNumber> huge)
        : options_(options), huge_(huge) {}

    bool null() { return add(JsonValue()); }
    bool boolean(bool value) { return add(JsonValue::make_bool(value)); }
    // nlohmann reports an integer as number_integer only when it carries a minus sign.
    bool number_integer(std::int64_t value) {
        ++numbers_;
        return add(JsonValue::make_negative(value));
    }
    bool number_unsigned(std::uint64_t value) {
        ++numbers_;
        return add(JsonValue::make_unsigned(value));
    }
    bool number_float(double, const std::string& raw) {
        const std::size_t ordinal = numbers_++;
        if (next_huge_ < huge_.size() && huge_[next_huge_].ordinal == ordinal) {
            return add(JsonValue::make_number(std::string(huge_[next_huge_++].text)));
        }
        // nlohmann writes the C locale's decimal point into the token it hands on (so that
        // strtod reads it); under a decimal-comma locale that would be "1,5". Put the "." back.
        std::string text = raw;
        for (char& c : text) {
            if (!is_number_char(c))
                c = '.';
        }
        return add(JsonValue::make_number(std::move(text)));
    }
    bool string(std::string& value) { return add(JsonValue::make_string(std::move(value))); }
    bool binary(nlohmann::json::binary_t&) {
        error_ = "unexpected binary value";
        return false;
    }
    bool start_object(std::size_t) { return open(JsonValue::make_object()); }
    bool start_array(std::size_t) { return open(JsonValue::make_array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool key(std::string& name) {
        if (elided_depth_ == 0) {
            frames_.back().key = std::move(name);
        }
        return true;
    }
    bool parse_error(std::size_t position, const std::string&,
                     const nlohmann::json::exception& error) {
        error_ = "invalid JSON at byte " + std::to_string(position) + ": " + error.what();
        return false;
    }

    const std::string& error() const { return error_; }
    JsonValue take_root() { return std::move(root_); }

  private:
    struct Frame {
        JsonValue container;
        std::string key;  // name of the member whose value comes next
    };

    std::size_t depth() const { return frames_.size() + elided_depth_; }

    bool open(JsonValue&& container) {
        const std::size_t level = depth() + 1;
        if (options_.max_depth != 0 && level > options_.max_depth) {
            error_ = "JSON nested deeper than " + std::to_string(options_.max_depth) + " levels";
            return false;
        }
        if (elided_depth_ > 0 || (options_.keep_depth != 0 && level > options_.keep_depth)) {
            if (elided_depth_ == 0) {
                elided_type_ = container.type();
            }
            ++elided_depth_;
            return true;
        }
        frames_.push_back(Frame{std::move(container), {}});
        return true;
    }

    bool close() {
        if (elided_depth_ > 0) {
            if (--elided_depth_ == 0) {
                JsonValue placeholder = elided_type_ == JsonType::array ? JsonValue::make_array()
                                                                        : JsonValue::make_object();
                placeholder.elided_ = true;
                return add(std::move(placeholder));
            }
            return true;
        }
        JsonValue done = std::move(frames_.back().container);
        frames_.pop_back();
        return add(std::move(done));
    }

    bool add(JsonValue&& value) {
        if (elided_depth_ > 0) {
            return true;
        }
        if (frames_.empty()) {
            root_ = std::move(value);
            return true;
        }
        Frame& top = frames_.back();
        if (top.container.is_array()) {
            top.container.items_.push_back(std::move(value));
        } else {
            top.container.members_.emplace_back(std::move(top.key), std::move(value));
        }
        return true;
    }

    const JsonReadOptions& options_;
    std::span<const HugeNumber> huge_;
    std::size_t next_huge_ = 0;
    std::size_t numbers_ = 0;  // number values seen so far, in document order
    std::vector<Frame> frames_;
    std::size_t elided_depth_ = 0;
    JsonType elided_type_ = JsonType::null;
    JsonValue root_;
    std::string error_;
};

Result<JsonValue> parse_json(std::string_view text, JsonReadOptions options) {
    // nlohmann skips a leading byte-order mark silently; a strict reader refuses it.
    if (text.starts_with("\xEF\xBB\xBF")) {
        return fail("invalid JSON at byte 0: byte-order mark");
    }
    // nlohmann's lexer takes a NUL byte for the end of the input, so "[]\0x" would pass. A NUL
    // byte is never valid JSON text (inside a string it is a raw control character).
    if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
        return fail("invalid JSON at byte " + std::to_string(nul) + ": NUL byte");
    }
    const std::vector<HugeNumber> huge = find_huge_numbers(text);
    std::string tamed;
    if (!huge.empty()) {
        tamed.assign(text);
        for (const HugeNumber& number : huge) {
            const std::size_t sign = number.text.front() == '-' ? 1 : 0;
            // "0e0...0": still a number with an exponent, so still reported as one.
            tamed.replace(number.offset + sign, number.text.size() - sign,
                          "0e" + std::string(number.text.size() - sign - 2, '0'));
        }
        text = tamed;
    }
    JsonTreeBuilder builder(options, huge);
    bool ok = false;
    try {
        ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder,
                                       nlohmann::json::input_format_t::json, /*strict=*/true,
                                       /*ignore_comments=*/false);
    } catch (const std::exception& e) {
        return fail(std::string("invalid JSON: ") + e.what());
    }
    if (!ok) {
        return fail(builder.error().empty() ? std::string("invalid JSON") : builder.error());
    }
    return builder.take_root();
}

Result<std::vector<const JsonValue*>> pick_unique_members(std::span<const JsonMember> members,
                                                          std::span<const std::string_view> names) {
    std::vector<const JsonValue*> found(names.size(), nullptr);
    for (const JsonMember& member : members) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (member.name == names[i]) {
                if (found[i] != nullptr) {
                    return fail("duplicate member \"" + member.name + "\"");
                }
                found[i] = &member.value;
                break;
            }
        }
    }
    return found;
}

std::string_view json_type_name(JsonType type) {
    switch (type) {
        case JsonType::null:
            return "null";
        case JsonType::boolean:
            return "boolean";
        case JsonType::unsigned_integer:
            return "unsigned integer";
        case JsonType::negative_integer:
            return "negative integer";
        case JsonType::number:
            return "number";
        case JsonType::string:
            return "string";
        case JsonType::array:
            return "array";
        case JsonType::object:
            return "object";
    }
    return "value";
}

}  // namespace vakr::base
