#include "service/auth.h"

#include <array>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>

namespace vakr::service {
namespace {

using nlohmann::json;

// Collects the three members of the top-level object; everything deeper is only counted, so
// any nesting is skipped without recursion.
class AuthReader : public nlohmann::json_sax<json> {
  public:
    std::array<std::optional<std::string>, 3> fields;
    std::string error;

    bool null() override { return scalar(); }
    bool boolean(bool) override { return scalar(); }
    bool number_integer(number_integer_t) override { return scalar(); }
    bool number_unsigned(number_unsigned_t) override { return scalar(); }
    bool number_float(number_float_t, const string_t&) override { return scalar(); }
    bool binary(binary_t&) override { return scalar(); }

    bool string(string_t& value) override {
        if (depth_ == 0)
            return refuse("the answer is not an object");
        if (depth_ == 1 && slot_) {
            auto& field = fields[*slot_];
            field = std::move(value);
            slot_.reset();
        }
        return true;
    }

    bool start_object(std::size_t) override { return open(true); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    bool key(string_t& name) override {
        if (depth_ != 1)
            return true;
        static constexpr std::array<std::string_view, 3> names = {"accessToken", "accountId",
                                                                  "email"};
        slot_.reset();
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (name != names[i])
                continue;
            if (seen_[i])
                return refuse("repeated member " + name);
            seen_[i] = true;
            slot_ = i;
        }
        return true;
    }

    bool parse_error(std::size_t, const std::string&,
                     const nlohmann::detail::exception& e) override {
        return refuse(e.what());
    }

  private:
    bool scalar() {
        if (depth_ == 0)
            return refuse("the answer is not an object");
        if (depth_ == 1 && slot_)
            return refuse("a member is not a string");
        return true;
    }

    bool open(bool object) {
        if (depth_ == 0 && !object)
            return refuse("the answer is not an object");
        if (depth_ == 1 && slot_)
            return refuse("a member is not a string");
        ++depth_;
        return true;
    }

    bool close() {
        --depth_;
        return true;
    }

    bool refuse(std::string why) {
        if (error.empty())
            error = std::move(why);
        return false;
    }

    std::size_t depth_ = 0;
    std::array<bool, 3> seen_{};
    std::optional<std::size_t> slot_;
};

}  // namespace

Result<Auth> parse_auth(std::string_view bytes) {
    // The JSON library would silently skip a byte-order mark; the answer must not carry one.
    if (bytes.starts_with("\xEF\xBB\xBF"))
        return fail("byte-order mark before the answer");
    AuthReader reader;
    bool parsed = false;
    try {
        parsed = json::sax_parse(bytes.begin(), bytes.end(), &reader, json::input_format_t::json,
                                 true, false);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    if (!parsed)
        return fail(reader.error.empty() ? "unreadable answer" : reader.error);
    for (const auto& field : reader.fields) {
        if (!field)
            return fail("a member is missing");
    }
    return Auth{*reader.fields[0], *reader.fields[1], *reader.fields[2]};
}

}  // namespace vakr::service
