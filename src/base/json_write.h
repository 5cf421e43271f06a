#pragma once
// Compact JSON writing into a std::string: no white space, members in the order written.

#include <cstdint>
#include <string>
#include <string_view>

namespace vakr::base {

// Writes a JSON string: quotation mark, reverse solidus and every character below U+0020 are
// escaped (\n \r \t \b \f, \u00XX for the rest); every other character, non-ASCII included, is
// written as UTF-8. A byte sequence that is not valid UTF-8 is written as U+FFFD so that the
// output always stays valid JSON.
void write_json_string(std::string& out, std::string_view text);
void write_json_bool(std::string& out, bool value);
void write_json_unsigned(std::string& out, std::uint64_t value);
void write_json_null(std::string& out);

// Writes "{" at construction and "}" at close(); puts the commas between members.
class JsonObjectWriter {
  public:
    explicit JsonObjectWriter(std::string& out);
    JsonObjectWriter(const JsonObjectWriter&) = delete;
    JsonObjectWriter& operator=(const JsonObjectWriter&) = delete;

    // Writes the member name and ":"; the caller then writes exactly one value to out().
    std::string& key(std::string_view name);
    void string(std::string_view name, std::string_view value);
    void boolean(std::string_view name, bool value);
    void unsigned_integer(std::string_view name, std::uint64_t value);
    void null(std::string_view name);
    void close();

    std::string& out() { return out_; }

  private:
    std::string& out_;
    bool first_ = true;
};

// Writes "[" at construction and "]" at close(); puts the commas between elements.
class JsonArrayWriter {
  public:
    explicit JsonArrayWriter(std::string& out);
    JsonArrayWriter(const JsonArrayWriter&) = delete;
    JsonArrayWriter& operator=(const JsonArrayWriter&) = delete;

    // Starts the next element; the caller then writes exactly one value to the returned string.
    std::string& next();
    void string(std::string_view value);
    void boolean(bool value);
    void unsigned_integer(std::uint64_t value);
    void null();
    void close();

    std::string& out() { return out_; }

  private:
    std::string& out_;
    bool first_ = true;
};

}  // namespace vakr::base
