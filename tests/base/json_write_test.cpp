/*
 * Checks the JSON writer: how write_json_string escapes and repairs text, the scalar writers, and
 * the object and array writers that place commas. Most cases compare against fixed text.
 * parse_json confirms that repaired output still parses and reads back unchanged, and
 * nlohmann::json's dump is the reference for long runs of mixed bytes. The object and array
 * writers append to the caller's string in call order. Each nested writer is built from the
 * parent's key or next call and is closed before the parent writes again.
 */
#include "base/json_write.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/json_read.h"

namespace vakr::base {
namespace {

// Wraps write_json_string so each case compares one whole quoted literal. Because the writer
// appends, starting from an empty string leaves only the quotes and the escaped text.
std::string written(std::string_view text) {
    std::string out;
    write_json_string(out, text);
    return out;
}

TEST(JsonWrite, EscapesExactlyWhatJsonRequires) {
    struct Case {
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        {"", R"("")"},
        {"plain text", R"("plain text")"},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"C:\\fonts", R"("C:\\fonts")"},
        {"a\nb\rc\td\be\ff", R"("a\nb\rc\td\be\ff")"},
        {std::string("\0\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
        {"\x0b", R"("\u000b")"},
        {"/ < > & '", R"("/ < > & '")"},
        {"\x7f", "\"\x7f\""},
        {"\xE6\x96\x87\xE5\xA2\xA8\xE5\x9D\x8A", "\"\xE6\x96\x87\xE5\xA2\xA8\xE5\x9D\x8A\""},
        {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
        {"\xE2\x80\xA8", "\"\xE2\x80\xA8\""},
    };
    for (const auto& c : cases) {
        // Streaming the raw input names the failing case in the test log.
        EXPECT_EQ(written(c.input), c.expected) << c.input;
    }
}

TEST(JsonWrite, InvalidUtf8BecomesReplacementCharacters) {
    struct Case {
        std::string input;
        std::string expected;
    };
    // Each bad byte of a malformed sequence becomes its own replacement character, so two bad
    // bytes give two and three give three. A sequence cut short by a quote still lets that quote
    // be escaped as usual.
    const Case cases[] = {
        {"a\xFFz", "\"a\xEF\xBF\xBDz\""},
        {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                  // overlong
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // surrogate
        {"\xE4\xB8", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                  // cut short at the end
        {"\xE4\"", "\"\xEF\xBF\xBD\\\"\""},                            // cut short before a quote
    };
    for (const auto& c : cases) {
        const std::string out = written(c.input);
        EXPECT_EQ(out, c.expected);
        // Because of the replacement, the output is valid UTF-8, which parse_json must accept.
        EXPECT_TRUE(parse_json(out).has_value()) << out;
    }
}

TEST(JsonWrite, EveryStringReadsBackUnchanged) {
    // Every ASCII byte, including the controls, must survive a write and a read unchanged.
    std::string all_bytes_below_0x80;
    for (int c = 0; c < 0x80; ++c) {
        all_bytes_below_0x80.push_back(static_cast<char>(c));
    }
    // The 10000 backslashes are each written as two characters, so that output is 20002 bytes with
    // its quotes, and it must still read back as 10000.
    const std::string inputs[] = {
        all_bytes_below_0x80,
        "\xE4\xB8\xAD\xE6\x96\x87 \"quoted\" \\ \n",
        std::string(10000, '\\'),
        "\xC2\x80\xC2\x9F\xF4\x8F\xBF\xBF",
    };
    for (const auto& input : inputs) {
        const std::string out = written(input);
        auto parsed = parse_json(out);
        ASSERT_TRUE(parsed.has_value()) << parsed.error();
        ASSERT_TRUE(parsed->is_string());
        EXPECT_EQ(parsed->as_string(), input);
    }
}

// The plain bytes around an escape are copied several at a time, so every escape and every
// multibyte character is tried at each offset of a word and across word borders.
TEST(JsonWrite, EscapesAndCharactersAtEveryOffsetOfALongRun) {
    // The specials are every control byte, quote, backslash, 0x7f, valid sequences of two, three
    // and four bytes, and the replacement character itself.
    std::vector<std::string> specials;
    for (int c = 0; c < 0x20; ++c)
        specials.emplace_back(1, static_cast<char>(c));
    specials.insert(specials.end(), {"\"", "\\", "\x7f", "\xC3\xA9", "\xE6\x96\x87",
                                     "\xF0\x9F\x98\x80", "\xEF\xBF\xBD"});
    for (const std::string& special : specials) {
        for (std::size_t offset = 0; offset <= 17; ++offset) {
            // The plain bytes always total 19, so the first special moves through positions 0 to
            // 17 while the second always starts 19 plus the special's length in. For example, a
            // three-byte special at offset 5 gives 5 'a', 3 bytes, 14 'z' and 3 bytes, 25 bytes in
            // all.
            const std::string input =
                std::string(offset, 'a') + special + std::string(19 - offset, 'z') + special;
            // nlohmann's writer escapes valid UTF-8 the same way; it is the reference here.
            EXPECT_EQ(written(input), nlohmann::json(input).dump())
                << "byte " << static_cast<int>(static_cast<unsigned char>(special[0]))
                << " at offset " << offset;
        }
    }
}

TEST(JsonWrite, AnInvalidByteAtEveryOffsetOfALongRunIsReplacedInPlace) {
    // The inputs are a byte that starts nothing, a lone continuation byte, and multibyte sequences
    // cut short with plain bytes after them. Each input byte yields one replacement character, so
    // the two-byte input expects two.
    for (const char* invalid : {"\xFF", "\x80", "\xC3", "\xE6\x96"}) {
        for (std::size_t offset = 0; offset <= 17; ++offset) {
            const std::string before(offset, 'a');
            const std::string after(19 - offset, 'z');
            std::string replacement;
            // Counts the bytes of the invalid input by walking to its terminating NUL, giving one
            // replacement per byte.
            for (std::size_t i = 0; invalid[i] != '\0'; ++i)
                replacement += "\xEF\xBF\xBD";
            EXPECT_EQ(written(before + invalid + after), "\"" + before + replacement + after + "\"")
                << "offset " << offset;
        }
    }
}

TEST(JsonWrite, Scalars) {
    std::string out;
    // The scalar writers add no separators, so spaces are pushed by hand. The uint64 maximum
    // checks that all twenty digits come out.
    write_json_unsigned(out, 0);
    out.push_back(' ');
    write_json_unsigned(out, std::numeric_limits<std::uint64_t>::max());
    out.push_back(' ');
    write_json_bool(out, true);
    out.push_back(' ');
    write_json_bool(out, false);
    out.push_back(' ');
    write_json_null(out);
    EXPECT_EQ(out, "0 18446744073709551615 true false null");
}

TEST(JsonWrite, ObjectsAndArraysPutCommasBetweenMembersOnly) {
    std::string out = "prefix:";
    {
        // Each member method writes the escaped name, a colon and the value, with a comma before
        // every member but the first.
        JsonObjectWriter object(out);
        object.string("name", "x");
        object.unsigned_integer("size", 65536);
        object.boolean("on", false);
        object.null("none");
        // key writes the name and colon and hands back the string for a nested value. The array is
        // closed before object.string runs again, so its bracket lands before the next comma.
        JsonArrayWriter list(object.key("list"));
        list.string("a");
        list.unsigned_integer(1);
        list.boolean(true);
        list.null();
        {
            // next adds a comma when the array already has an element and returns the string for a
            // nested value, here an empty object closed at once.
            JsonObjectWriter inner(list.next());
            inner.close();
        }
        {
            JsonArrayWriter inner(list.next());
            inner.close();
        }
        list.close();
        object.string("last", "");
        object.close();
    }
    // The leading prefix survives, showing the writers append and never clear the string.
    EXPECT_EQ(out, R"(prefix:{"name":"x","size":65536,"on":false,"none":null,)"
                   R"("list":["a",1,true,null,{},[]],"last":""})");
}

TEST(JsonWrite, EmptyContainers) {
    std::string out;
    // Two separate temporary writers share no state, so no comma appears between the empty object
    // and the empty array.
    JsonObjectWriter(out).close();
    JsonArrayWriter(out).close();
    EXPECT_EQ(out, "{}[]");
}

TEST(JsonWrite, MemberNamesAreEscapedToo) {
    std::string out;
    JsonObjectWriter object(out);
    // Member names go through the same escaping as string values.
    object.boolean("a\"b", true);
    object.close();
    EXPECT_EQ(out, R"({"a\"b":true})");
}

}  // namespace
}  // namespace vakr::base
