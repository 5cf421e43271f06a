/*
 * Tests parse_json, a strict JSON reader that returns either a JsonValue tree or error text naming
 * a byte offset. Arrays expose items, and objects expose members in document order; find returns
 * the first match, count counts all matches, and non-integer numbers keep their exact source text
 * through raw_number. max_depth bounds nesting, and keep_depth keeps a deeper container's type but
 * drops its contents while still checking their syntax. Trees far deeper than a stack could
 * recurse must be built, destroyed and cloned, and pick_unique_members reads named members while
 * refusing duplicates.
 */
#include "base/json_read.h"
#include "support/case_names.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace vakr::base {
namespace {

// Gives levels opening brackets followed by as many closing ones: an array nested levels deep, or
// an empty string for zero.
std::string nested_arrays(std::size_t levels) {
    return std::string(levels, '[') + std::string(levels, ']');
}

// name is a string_view, so it must refer to text that outlives the case, as the literals here do.
struct Case {
    std::string_view name;
    std::string input;
};

// Makes GoogleTest print a case by its name instead of its input, which may be a megabyte long or
// hold raw bytes.
void PrintTo(const Case& c, std::ostream* out) {
    *out << vakr::testing::test_name(c.name);
}

class RejectedJson : public ::testing::TestWithParam<Case> {};

// Every rejection must also come with non-empty error text.
TEST_P(RejectedJson, Fails) {
    auto parsed = parse_json(GetParam().input);
    EXPECT_FALSE(parsed.has_value()) << GetParam().name;
    if (!parsed) {
        EXPECT_FALSE(parsed.error().empty());
    }
}

// JSON white space is only space, tab, CR and LF, and a leading byte-order mark is an error.
// Exactly one value is allowed. Strings must be valid UTF-8 with no raw byte below 0x20 and no
// unpaired surrogate escape. The megabyte of open brackets must be answered with an error.
INSTANTIATE_TEST_SUITE_P(
    Strictness, RejectedJson,
    ::testing::Values(
        Case{"empty", ""}, Case{"only white space", " \r\n\t"},
        Case{"byte-order mark", "\xEF\xBB\xBF[]"}, Case{"byte-order mark alone", "\xEF\xBB\xBF"},
        Case{"byte-order mark after space", " \xEF\xBB\xBF[]"}, Case{"second value", "[][]"},
        Case{"trailing letter", "[] x"}, Case{"trailing NUL", std::string("[]\0", 3)},
        Case{"trailing comma in array", "[1,]"}, Case{"trailing comma in object", "{\"a\":1,}"},
        Case{"missing comma", "[1 2]"}, Case{"line comment", "// c\n[]"},
        Case{"block comment", "[/* c */]"}, Case{"hash comment", "# c\n[]"},
        Case{"form feed as white space", "\f[]"}, Case{"vertical tab as white space", "\v[]"},
        Case{"no-break space as white space", "\xC2\xA0[]"}, Case{"leading zero", "01"},
        Case{"plus sign", "+1"}, Case{"bare fraction", ".5"}, Case{"dangling point", "1."},
        Case{"NaN", "NaN"}, Case{"Infinity", "-Infinity"}, Case{"single quotes", "'a'"},
        Case{"unknown escape", "\"\\x41\""}, Case{"short unicode escape", "\"\\u12\""},
        Case{"truncated literal", "tru"}, Case{"capital literal", "True"},
        Case{"unterminated string", "\"abc"}, Case{"unclosed array", "[1"},
        Case{"unclosed object", "{\"a\":1"}, Case{"bare key", "{a:1}"},
        Case{"number as key", "{1:1}"}, Case{"stray byte", "\xFF"},
        Case{"invalid UTF-8 in string", "\"\xC3\x28\""}, Case{"overlong UTF-8", "\"\xC0\xAF\""},
        Case{"UTF-8 surrogate", "\"\xED\xA0\x80\""},
        Case{"UTF-8 above U+10FFFF", "\"\xF4\x90\x80\x80\""},
        Case{"invalid UTF-8 in member name", "{\"\xFF\":1}"},
        Case{"lone high surrogate", "\"\\uD800\""}, Case{"lone low surrogate", "\"\\uDC00\""},
        Case{"high surrogate with letter", "\"\\uD800a\""},
        Case{"reversed surrogate pair", "\"\\uDE00\\uD83D\""},
        Case{"raw control character", "\"a\x01z\""}, Case{"raw tab in string", "\"a\tz\""},
        Case{"raw line feed in string", "\"a\nz\""},
        Case{"raw NUL in string", std::string("\"a\0z\"", 5)},
        Case{"megabyte of open brackets", std::string(1 << 20, '[')}),
    vakr::testing::CaseName{});

// White space from the JSON set is allowed on either side of the single value.
TEST(JsonRead, AcceptsJsonWhiteSpaceAroundTheValue) {
    auto parsed = parse_json(" \t\r\n[ ]\r\n \t");
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    EXPECT_TRUE(parsed->is_array());
    EXPECT_TRUE(parsed->items().empty());
}

// The reported number is the position of the closing }, the sixth byte of [1,2,}.
TEST(JsonRead, ErrorTextNamesTheByteOffset) {
    auto parsed = parse_json("[1,2,}");
    ASSERT_FALSE(parsed.has_value());
    EXPECT_NE(parsed.error().find("byte 6"), std::string::npos) << parsed.error();
}

TEST(JsonRead, DecodesStrings) {
    struct StringCase {
        std::string input;
        std::string expected;
    };
    const StringCase cases[] = {
        {"\"\"", ""},
        {"\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"", "\"\\/\b\f\n\r\t"},
        {"\"\\u0041\\u00e9\\u4E2D\"", "A\xC3\xA9\xE4\xB8\xAD"},
        {"\"\\uD83D\\uDE00\"", "\xF0\x9F\x98\x80"},
        {"\"\xE6\x96\x87\xE5\xA2\xA8\"", "\xE6\x96\x87\xE5\xA2\xA8"},
        {"\"\\u0000\"", std::string("\0", 1)},
        {"\"\x7F\"", "\x7F"},
    };
    for (const auto& c : cases) {
        auto parsed = parse_json(c.input);
        ASSERT_TRUE(parsed.has_value()) << c.input << ": " << parsed.error();
        ASSERT_TRUE(parsed->is_string()) << c.input;
        EXPECT_EQ(parsed->as_string(), c.expected) << c.input;
    }
}

// An integer with no fraction or exponent is unsigned_integer if it fits 64 unsigned bits. It is
// negative_integer if it has a minus sign and fits int64, -0 included. Anything else, such as
// 400.0 or 2^64 = 18446744073709551616, is number, and raw_number returns its exact text.
TEST(JsonRead, KeepsTheKindOfEveryNumber) {
    constexpr auto u64_max = std::numeric_limits<std::uint64_t>::max();
    constexpr auto i64_min = std::numeric_limits<std::int64_t>::min();
    struct NumberCase {
        std::string input;
        JsonType type;
        std::uint64_t unsigned_value = 0;
        std::int64_t negative_value = 0;
    };
    const NumberCase cases[] = {
        {"0", JsonType::unsigned_integer, 0},
        {"400", JsonType::unsigned_integer, 400},
        {"18446744073709551615", JsonType::unsigned_integer, u64_max},
        {"-0", JsonType::negative_integer, 0, 0},
        {"-1", JsonType::negative_integer, 0, -1},
        {"-9223372036854775808", JsonType::negative_integer, 0, i64_min},
        {"18446744073709551616", JsonType::number},
        {"-9223372036854775809", JsonType::number},
        {"400.0", JsonType::number},
        {"4e2", JsonType::number},
        {"1E3", JsonType::number},
        {"-1.5e-3", JsonType::number},
        {"0.0", JsonType::number},
        // The grammar sets no range: numbers beyond a double are read and keep their text.
        {"1e400", JsonType::number},
        {"-1E+400", JsonType::number},
        {"0.001e311", JsonType::number},
        {"1" + std::string(400, '0'), JsonType::number},
        {"1.7976931348623157e308", JsonType::number},
        {"1.797693134862315808e308", JsonType::number},
        {"1e99999999999999999999999", JsonType::number},
        {"0e99999", JsonType::number},
        {"1e-400", JsonType::number},
    };
    for (const auto& c : cases) {
        auto parsed = parse_json(c.input);
        ASSERT_TRUE(parsed.has_value()) << c.input << ": " << parsed.error();
        ASSERT_EQ(parsed->type(), c.type) << c.input;
        // Integer kinds are compared by value, and the number kind by its kept text.
        switch (c.type) {
            case JsonType::unsigned_integer:
                EXPECT_EQ(parsed->as_unsigned(), c.unsigned_value) << c.input;
                break;
            case JsonType::negative_integer:
                EXPECT_EQ(parsed->as_negative(), c.negative_value) << c.input;
                break;
            default:
                EXPECT_EQ(parsed->raw_number(), c.input) << c.input;
                break;
        }
    }
}

// Each kept text must land on its own value: items[0] is 1e400 and items[7] is 6e400. Between them
// sit a string holding 3e999 and two elided containers, one hiding 9e999 and one 7e308.
TEST(JsonRead, HugeNumbersKeepTheirPlaceAndText) {
    // Strings that look like huge numbers, elided containers and ordinary numbers around them
    // must not shift which value gets which text back.
    auto parsed = parse_json(R"([1e400,2,"3e999",-5e1000,[[9e999]],0.5,{"k":7e308,"e":-1},6e400])",
                             {.keep_depth = 1});
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    const auto& items = parsed->items();
    ASSERT_EQ(items.size(), 8u);
    EXPECT_EQ(items[0].raw_number(), "1e400");
    EXPECT_EQ(items[1].as_unsigned(), 2u);
    EXPECT_EQ(items[2].as_string(), "3e999");
    EXPECT_EQ(items[3].raw_number(), "-5e1000");
    EXPECT_TRUE(items[4].elided());
    EXPECT_EQ(items[5].raw_number(), "0.5");
    EXPECT_TRUE(items[6].elided());
    EXPECT_EQ(items[7].raw_number(), "6e400");

    // With default options nothing is elided. The string starts with an escaped quote, and both
    // 7e308 and 8e308 exceed the largest double yet keep their text.
    auto flat = parse_json(R"({"a":"\"1e999","b":7e308,"c":-1,"d":8e308})");
    ASSERT_TRUE(flat.has_value()) << flat.error();
    EXPECT_EQ(flat->find("a")->as_string(), "\"1e999");
    EXPECT_EQ(flat->find("b")->raw_number(), "7e308");
    EXPECT_EQ(flat->find("c")->as_negative(), -1);
    EXPECT_EQ(flat->find("d")->raw_number(), "8e308");

    // A huge number does not make bad text good, and offsets still point into the input.
    for (const char* bad : {"[1e400,]", "[01e400]", "[1e400 2]", "[1.e400]", "[1e400"}) {
        // In turn: a trailing comma, a leading zero, a missing comma, a dangling point and an
        // unclosed array.
        EXPECT_FALSE(parse_json(bad)) << bad;
    }
    // The } is the eighth byte, so the position still counts input bytes after a huge number has
    // been read.
    auto late = parse_json("[1e400,}");
    ASSERT_FALSE(late.has_value());
    EXPECT_NE(late.error().find("byte 8"), std::string::npos) << late.error();
}

TEST(JsonRead, ReadsLiterals) {
    auto null_value = parse_json("null");
    auto true_value = parse_json("true");
    auto false_value = parse_json("false");
    ASSERT_TRUE(null_value && true_value && false_value);
    EXPECT_TRUE(null_value->is_null());
    ASSERT_TRUE(true_value->is_bool());
    EXPECT_TRUE(true_value->as_bool());
    ASSERT_TRUE(false_value->is_bool());
    EXPECT_FALSE(false_value->as_bool());
}

TEST(JsonRead, KeepsDuplicateMembersInDocumentOrder) {
    auto parsed = parse_json(R"({"a":1,"b":[true],"a":1,"\u0061":2,"A":3})");
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    ASSERT_TRUE(parsed->is_object());
    const auto& members = parsed->members();
    ASSERT_EQ(members.size(), 5u);
    const std::vector<std::string> names = {"a", "b", "a", "a", "A"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(members[i].name, names[i]) << i;
    }
    EXPECT_EQ(members[3].value.as_unsigned(), 2u);
    EXPECT_EQ(parsed->count("a"), 3u);
    EXPECT_EQ(parsed->count("A"), 1u);
    EXPECT_EQ(parsed->count("c"), 0u);
    ASSERT_NE(parsed->find("a"), nullptr);
    EXPECT_EQ(parsed->find("a")->as_unsigned(), 1u);  // the first one
    ASSERT_NE(parsed->find("b"), nullptr);
    ASSERT_TRUE(parsed->find("b")->is_array());
    EXPECT_TRUE(parsed->find("b")->items().at(0).as_bool());
    EXPECT_EQ(parsed->find("c"), nullptr);
}

// Nested arrays and objects are reachable through items and find, and an empty array written in
// the text is not marked elided.
TEST(JsonRead, BuildsNestedStructure) {
    auto parsed = parse_json(R"([{"k":[1,{"x":null}]},"s",[]])");
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    ASSERT_EQ(parsed->items().size(), 3u);
    const JsonValue& first = parsed->items()[0];
    ASSERT_TRUE(first.is_object());
    const JsonValue* k = first.find("k");
    ASSERT_NE(k, nullptr);
    ASSERT_EQ(k->items().size(), 2u);
    EXPECT_EQ(k->items()[0].as_unsigned(), 1u);
    ASSERT_TRUE(k->items()[1].is_object());
    ASSERT_NE(k->items()[1].find("x"), nullptr);
    EXPECT_TRUE(k->items()[1].find("x")->is_null());
    EXPECT_EQ(parsed->items()[1].as_string(), "s");
    EXPECT_TRUE(parsed->items()[2].is_array());
    EXPECT_FALSE(parsed->items()[2].elided());
}

// Depth counts containers from the outermost value as level one. [{"a":[{"b":[]}]}] opens [, {, [,
// { and [ for a depth of 5, so it passes at 5 and fails at 4. A scalar alone is level 1, and a
// max_depth of 0 sets no limit, since 50000 levels pass.
TEST(JsonRead, MaxDepthCountsTheOutermostValueAsLevelOne) {
    struct DepthCase {
        std::string input;
        std::size_t max_depth;
        bool ok;
    };
    const DepthCase cases[] = {
        {nested_arrays(127), 127, true},
        {nested_arrays(128), 127, false},
        {"[{\"a\":[{\"b\":[]}]}]", 5, true},
        {"[{\"a\":[{\"b\":[]}]}]", 4, false},
        {"[]", 1, true},
        {"[[]]", 1, false},
        {"[1,2,3]", 1, true},
        {"\"scalar\"", 1, true},
        {nested_arrays(50000), 0, true},
    };
    for (const auto& c : cases) {
        auto parsed = parse_json(c.input, {.max_depth = c.max_depth});
        EXPECT_EQ(parsed.has_value(), c.ok) << c.input.substr(0, 40) << " at max " << c.max_depth;
    }
}

TEST(JsonRead, DeepNestingNeitherRecursesWhileBuildingNorWhileDestroying) {
    // Far deeper than a recursive reader or destructor could go on a thread's stack.
    constexpr std::size_t levels = 150000;
    {
        // The default options accept 150000 levels; the loop below then walks the first items to
        // confirm that every level was built.
        auto parsed = parse_json(nested_arrays(levels));
        ASSERT_TRUE(parsed.has_value()) << parsed.error();
        std::size_t depth = 1;
        const JsonValue* v = &*parsed;
        while (!v->items().empty()) {
            v = &v->items()[0];
            ++depth;
        }
        EXPECT_EQ(depth, levels);
    }
    // Object nesting of the same depth, each object holding the next under k, with 0 at the
    // bottom.
    std::string objects;
    for (std::size_t i = 0; i < levels; ++i) {
        objects += "{\"k\":";
    }
    objects += "0";
    objects += std::string(levels, '}');
    auto parsed = parse_json(objects);
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    // The move hands the tree to moved; assigning a new array over it must then release all 150000
    // levels.
    JsonValue moved = std::move(*parsed);
    moved = JsonValue::make_array();  // assignment drops the deep tree
    EXPECT_TRUE(moved.is_array());
}

// Builds 200000 levels by hand, alternating arrays and objects, so destruction is exercised on a
// tree that never went through the parser.
TEST(JsonRead, DestroysAHandBuiltDeepTree) {
    JsonValue value = JsonValue::make_array();
    for (int i = 0; i < 200000; ++i) {
        JsonValue outer = i % 2 == 0 ? JsonValue::make_array() : JsonValue::make_object();
        if (outer.is_array()) {
            outer.items().push_back(std::move(value));
        } else {
            outer.members().push_back(JsonMember{"m", std::move(value)});
        }
        value = std::move(outer);
    }
    EXPECT_FALSE(value.is_null());
}

// clone must copy every node, including duplicate names, an empty name, each number kind and a raw
// number, so that later changes to the original do not reach the copy.
TEST(JsonRead, CloneCopiesEveryPartDeeply) {
    const std::string text =
        R"([{"a":[1,-2,"3",4.5e1,null,true],"a":{"b":{}},"":false},[],"s",18446744073709551615])";
    auto parsed = parse_json(text);
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    JsonValue copy = parsed->clone();
    // Changing the original must not reach the copy.
    parsed->items()[0].members()[0].value.items()[2].as_string() = "changed";
    // Emptying the original's first object must leave the copy's three members in place.
    parsed->items()[0].members().clear();
    ASSERT_EQ(copy.items().size(), 4u);
    const JsonValue& object = copy.items()[0];
    ASSERT_EQ(object.members().size(), 3u);
    EXPECT_EQ(object.members()[1].name, "a");
    EXPECT_EQ(object.members()[2].name, "");
    EXPECT_FALSE(object.members()[2].value.as_bool());
    const auto& list = object.members()[0].value.items();
    ASSERT_EQ(list.size(), 6u);
    EXPECT_EQ(list[0].as_unsigned(), 1u);
    EXPECT_EQ(list[1].as_negative(), -2);
    EXPECT_EQ(list[2].as_string(), "3");
    EXPECT_EQ(list[3].raw_number(), "4.5e1");
    EXPECT_TRUE(list[4].is_null());
    EXPECT_TRUE(list[5].as_bool());
    ASSERT_NE(object.members()[1].value.find("b"), nullptr);
    EXPECT_TRUE(object.members()[1].value.find("b")->is_object());
    EXPECT_TRUE(copy.items()[1].is_array());
    EXPECT_EQ(copy.items()[2].as_string(), "s");
    EXPECT_EQ(copy.items()[3].as_unsigned(), 18446744073709551615u);

    // Cloning must also cope with 150000 levels, checked by walking the copy to the bottom.
    auto deep = parse_json(nested_arrays(150000));
    ASSERT_TRUE(deep.has_value());
    JsonValue deep_copy = deep->clone();
    std::size_t depth = 1;
    for (const JsonValue* v = &deep_copy; !v->items().empty(); v = &v->items()[0]) {
        ++depth;
    }
    EXPECT_EQ(depth, 150000u);
}

// With keep_depth 2, the outer array (level 1) and its direct containers (level 2) keep their
// contents. Containers at level 3 keep only their type, report elided and hold no items. Scalars
// inside a kept container, such as 1 and "s", stay.
TEST(JsonRead, KeepDepthDropsContentsButKeepsTypeAndChecksSyntax) {
    auto parsed = parse_json(R"([[1,[2,[3]]],{"a":{"b":1},"c":"s"},7])", {.keep_depth = 2});
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    const auto& items = parsed->items();
    ASSERT_EQ(items.size(), 3u);
    ASSERT_EQ(items[0].items().size(), 2u);
    EXPECT_EQ(items[0].items()[0].as_unsigned(), 1u);
    EXPECT_TRUE(items[0].items()[1].is_array());
    EXPECT_TRUE(items[0].items()[1].elided());
    EXPECT_TRUE(items[0].items()[1].items().empty());
    ASSERT_EQ(items[1].members().size(), 2u);
    const JsonValue* a = items[1].find("a");
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->is_object());
    EXPECT_TRUE(a->elided());
    ASSERT_NE(items[1].find("c"), nullptr);
    EXPECT_EQ(items[1].find("c")->as_string(), "s");
    EXPECT_EQ(items[2].as_unsigned(), 7u);
    EXPECT_FALSE(items[0].elided());

    // What is dropped must still be valid JSON, and still counts for the depth limit.
    EXPECT_FALSE(parse_json("[[[1,]]]", {.keep_depth = 1}).has_value());
    // A lone surrogate escape is refused inside a dropped string too.
    EXPECT_FALSE(parse_json("[[\"\\uD800\"]]", {.keep_depth = 1}).has_value());
    // nested_arrays(5) has depth 5, one over the limit of 4, although only level 1 is kept.
    EXPECT_FALSE(parse_json(nested_arrays(5), {.max_depth = 4, .keep_depth = 1}).has_value());
    EXPECT_TRUE(parse_json(nested_arrays(4), {.max_depth = 4, .keep_depth = 1}).has_value());
    // 400000 levels pass with only two kept, under the default max_depth.
    EXPECT_TRUE(parse_json(nested_arrays(400000), {.keep_depth = 2}).has_value());
}

// pick_unique_members returns one pointer per wanted name, in the order of names: the member's
// value, or null when the name is absent. Any wanted name that appears twice makes the whole
// result empty, while repeats of other names do not matter. Names compare case-sensitively.
TEST(JsonRead, PickUniqueMembers) {
    constexpr std::string_view names[] = {"id", "name"};
    struct PickCase {
        std::string input;
        bool ok;
        bool has_id;
        bool has_name;
    };
    const PickCase cases[] = {
        {R"({"id":"a","name":"b"})", true, true, true},
        {R"({"name":"b","other":1,"other":2})", true, false, true},
        {R"({"ID":"a","Name":"b"})", true, false, false},
        {R"({"id":"a","id":"a"})", false, false, false},
        {R"({"name":1,"id":"a","name":1})", false, false, false},
        {R"({})", true, false, false},
    };
    for (const auto& c : cases) {
        auto parsed = parse_json(c.input);
        ASSERT_TRUE(parsed.has_value()) << c.input;
        auto picked = pick_unique_members(parsed->members(), names);
        ASSERT_EQ(picked.has_value(), c.ok) << c.input;
        if (!picked) {
            continue;
        }
        ASSERT_EQ(picked->size(), 2u);
        EXPECT_EQ((*picked)[0] != nullptr, c.has_id) << c.input;
        EXPECT_EQ((*picked)[1] != nullptr, c.has_name) << c.input;
    }
    // The result follows the order of names, not of the document: id comes out first although it
    // is written last.
    auto parsed = parse_json(R"({"x":0,"name":"n","id":"i"})");
    ASSERT_TRUE(parsed.has_value());
    auto picked = pick_unique_members(parsed->members(), names);
    ASSERT_TRUE(picked.has_value());
    EXPECT_EQ((*picked)[0]->as_string(), "i");
    EXPECT_EQ((*picked)[1]->as_string(), "n");
}

}  // namespace
}  // namespace vakr::base
