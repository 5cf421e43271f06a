/*
 * Checks parse_auth, which turns a JSON answer into an Auth holding access_token, account_id and
 * email, or returns an error text when the answer is not accepted. Only the top-level members
 * accessToken, accountId and email are read. Other members of any shape, depth or numeric size are
 * skipped. A long list of malformed or borderline inputs must be refused.
 */
#include "service/auth.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using vakr::service::parse_auth;

TEST(ParseAuth, ReadsTheThreeMembersAndSkipsOthers) {
    const auto auth = parse_auth(
        R"( {"extra":{"a":[1,{"b":[[]]}],"email":5},"email":"a@b.hk","accountId":"acc-1",)"
        R"("accessToken":"tok\u00e9n","more":null} )"
        "\r\n\t");
    ASSERT_TRUE(auth.has_value()) << auth.error();
    EXPECT_EQ(auth->access_token, "tok\xC3\xA9n");
    EXPECT_EQ(auth->account_id, "acc-1");
    EXPECT_EQ(auth->email, "a@b.hk");
}

// 200000 opening brackets followed by as many closing ones form one valid array nested 200000 deep
// as the value of x. A recursive skip could run out of stack at that depth, so success here shows
// the depth is handled.
TEST(ParseAuth, SkipsDeepNestingWithoutRecursion) {
    std::string deep(200000, '[');
    deep += std::string(200000, ']');
    const auto auth =
        parse_auth(R"({"x":)" + deep + R"(,"accessToken":"t","accountId":"i","email":"e"})");
    ASSERT_TRUE(auth.has_value()) << auth.error();
    EXPECT_EQ(auth->access_token, "t");
}

TEST(ParseAuth, RefusesEveryMalformedAnswer) {
    // Supplies the two members after accessToken, so each case differs from a valid answer only in
    // the part under test.
    const std::string ok_tail = R"("accountId":"i","email":"e")";
    // Each entry must make parse_auth fail: a wrong top-level shape, a missing or repeated
    // required member, a required member that is not a string, extra text after the object, a
    // leading byte-order mark, a trailing comma, invalid UTF-8, an unescaped control byte, a lone
    // high-surrogate escape, a form feed (not one of JSON's four white-space characters) or an
    // unclosed object.
    const std::string cases[] = {
        "",
        "{}",
        "[]",
        "null",
        R"("accessToken")",
        R"({"accessToken":"t","accountId":"i"})",                    // email missing
        R"({"accessToken":"t","accessToken":"u",)" + ok_tail + "}",  // repeated
        R"({"accessToken":null,)" + ok_tail + "}",                   // null
        R"({"accessToken":1,)" + ok_tail + "}",                      // number
        R"({"accessToken":["t"],)" + ok_tail + "}",                  // array
        R"({"accessToken":{"v":"t"},)" + ok_tail + "}",              // object
        R"({"accessToken":"t",)" + ok_tail + "} x",                  // trailing
        R"({"accessToken":"t",)" + ok_tail + "}{}",                  // second value
        "\xEF\xBB\xBF{\"accessToken\":\"t\"," + ok_tail + "}",       // byte-order mark
        R"({"accessToken":"t",)" + ok_tail + ",}",                   // trailing comma
        "{\"accessToken\":\"\xFF\"," + ok_tail + "}",                // bad UTF-8
        "{\"accessToken\":\"a\x01\"," + ok_tail + "}",               // control character
        R"({"accessToken":"\ud800",)" + ok_tail + "}",               // lone surrogate
        R"({"accessToken":"t",)" + ok_tail + "} \f",                 // not JSON white space
        R"({"accessToken":"t",)" + ok_tail,                          // unterminated
    };
    for (const auto& input : cases) {
        EXPECT_FALSE(parse_auth(input).has_value()) << input;
    }
}

// Each value is valid JSON number syntax, so the answer must be accepted whatever its magnitude.
// This covers overflow, underflow, negative zero and integers longer than 64 bits, even when they
// are nested inside arrays and objects.
TEST(ParseAuth, SkipsOtherMembersWhateverNumberTheyHold) {
    // Valid JSON numbers that do not fit a double or a 64-bit integer.
    const char* numbers[] = {"1e400", "-1e400", "123456789012345678901234567890",
                             "-0",    "1E-400", "[1e999,{\"n\":-1e999}]"};
    for (const char* number : numbers) {
        const std::string input =
            std::string(R"({"n":)") + number + R"(,"accessToken":"t","accountId":"i","email":"e"})";
        const auto auth = parse_auth(input);
        ASSERT_TRUE(auth.has_value()) << input << ": " << auth.error();
        EXPECT_EQ(auth->email, "e");
    }
}

// Repeats are refused only among the three top-level members. A repeated email inside the skipped
// x object is allowed, and the top-level email is the one returned.
TEST(ParseAuth, RepeatedMembersInsideSkippedValuesAreFine) {
    const auto auth = parse_auth(
        R"({"x":{"email":"1","email":"2"},"accessToken":"t","accountId":"i","email":"e"})");
    ASSERT_TRUE(auth.has_value()) << auth.error();
    EXPECT_EQ(auth->email, "e");
}

}  // namespace
