/*
 * Tests that parse_journal reads the store's journal, an object mapping each font id to a record
 * of registered flag, digest and doubt mark, and that serialize_journal writes it back in a fixed
 * form. A record may be an object with its members in any order, or an array of one or two
 * elements. A later duplicate id replaces the earlier one, and unconfirmed holds only when it is
 * literally true on a registered record. The damaged cases list what makes the whole parse fail,
 * and the serialize tests fix key order, the member set and the round trip.
 */
#include "fonts/journal.h"

#include <gtest/gtest.h>

#include <string>

namespace vakr::fonts {
namespace {

// Same length as a SHA-256 hex digest.
const std::string kDigest(64, 'a');

TEST(ParseJournal, Accepted) {
    struct Case {
        const char* name;
        std::string text;
        Journal expected;
    };
    // A repeated id is tolerated and the later record wins, whereas a repeated member inside one
    // record is damage.
    const Case cases[] = {
        {"empty object", "{}", {}},
        {"white space around", " \t\r\n{}\r\n ", {}},
        {"object record", R"({"abc":{"registered":true,"sha256":"x"}})", {{"abc", {true, "x"}}}},
        {"members in any order",
         R"({"abc":{"sha256":"x","registered":false}})",
         {{"abc", {false, "x"}}}},
        {"no digest", R"({"abc":{"registered":true}})", {{"abc", {true, ""}}}},
        {"extra member",
         R"({"a":{"registered":true,"note":{"deep":[[[1,2,{"x":null}]]]}}})",
         {{"a", {true, ""}}}},
        {"array record",
         R"({"a":[true,"d"],"b":[false]})",
         {{"a", {true, "d"}}, {"b", {false, ""}}}},
        {"repeated id keeps the later",
         R"({"a":{"registered":true},"a":{"registered":false}})",
         {{"a", {false, ""}}}},
        {"escaped id", R"({"\u0061b":{"registered":true}})", {{"ab", {true, ""}}}},
        {"key not checked here", R"({"a b":{"registered":true}})", {{"a b", {true, ""}}}},
        {"in doubt",
         R"({"a":{"registered":true,"sha256":"x","unconfirmed":true}})",
         {{"a", {true, "x", true}}}},
        {"doubt of any other value is no doubt",
         R"({"a":{"registered":true,"unconfirmed":false},"b":{"registered":true,"unconfirmed":1},)"
         R"("c":{"registered":true,"unconfirmed":"true"}})",
         {{"a", {true, ""}}, {"b", {true, ""}}, {"c", {true, ""}}}},
        {"no doubt without a registration",
         R"({"a":{"registered":false,"sha256":"x","unconfirmed":true}})",
         {{"a", {false, "x"}}}},
    };
    for (const Case& c : cases) {
        auto parsed = parse_journal(c.text);
        ASSERT_TRUE(parsed) << c.name << ": " << parsed.error();
        EXPECT_EQ(*parsed, c.expected) << c.name;
    }
}

TEST(ParseJournal, Damaged) {
    // A missing or non-boolean registered, a non-string sha256, arrays of the wrong length or
    // types, non-object records, a repeated member within a record, invalid bytes in a key,
    // comments and any text outside the single object all fail.
    const std::string cases[] = {
        "",
        " ",
        "\xEF\xBB\xBF{}",
        "[]",
        "null",
        "{} {}",
        "{}x",
        "{",
        R"({"a":{"registered":true},})",
        R"({"a":{"sha256":"x"}})",
        R"({"a":{"registered":true,"registered":true}})",
        R"({"a":{"registered":true,"sha256":"x","sha256":"x"}})",
        R"({"a":{"registered":"true"}})",
        R"({"a":{"registered":1}})",
        R"({"a":{"registered":true,"sha256":null}})",
        R"({"a":{"registered":true,"sha256":5}})",
        R"({"a":[]})",
        R"({"a":["x"]})",
        R"({"a":[true,5]})",
        R"({"a":[true,"x","y"]})",
        R"({"a":true})",
        R"({"a":null})",
        "{\"a\xFF\":{\"registered\":true}}",
        R"({"a":{"registered":true,"x":[1,]}})",
        "{/*c*/}",
    };
    for (const std::string& text : cases) {
        EXPECT_FALSE(parse_journal(text)) << text;
    }
}

TEST(SerializeJournal, ExactFormAndOrder) {
    EXPECT_EQ(serialize_journal({}), "{}");
    Journal journal;
    journal["b"] = {false, "y"};
    journal["a"] = {true, kDigest};
    journal["B"] = {true, ""};
    // Keys are written in byte order, so "B" comes before "a" and "b"; sha256 is written even when
    // empty.
    EXPECT_EQ(serialize_journal(journal),
              R"({"B":{"registered":true,"sha256":""},"a":{"registered":true,"sha256":")" +
                  kDigest + R"("},"b":{"registered":false,"sha256":"y"}})");
    // The doubt is a third member, written only while it holds.
    journal["a"].unconfirmed = true;
    EXPECT_EQ(serialize_journal({{"a", journal["a"]}}),
              R"({"a":{"registered":true,"sha256":")" + kDigest + R"(","unconfirmed":true}})");
    // Nothing is in doubt about a font that is not registered.
    EXPECT_EQ(serialize_journal({{"b", {false, "y", true}}}),
              R"({"b":{"registered":false,"sha256":"y"}})");
}

// Quotes, a backslash and a newline inside a digest must be escaped on writing and restored on
// reading, and the doubt mark must survive the trip.
TEST(SerializeJournal, RoundTrips) {
    Journal journal;
    journal["free-x"] = {true, kDigest};
    journal["q_1"] = {false, "quote\" back\\slash\n"};
    journal["doubt"] = {true, kDigest, true};
    auto back = parse_journal(serialize_journal(journal));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, journal);
}

}  // namespace
}  // namespace vakr::fonts
