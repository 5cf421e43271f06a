/*
 * Tests the form encoding helpers: form_urlencode_component escapes one string, and form_urlencode
 * joins fields as name=value pairs separated by &. form_urldecode splits such text back into
 * fields and repairs invalid UTF-8 through utf8_decode_lossy. The last test checks that encoding
 * then decoding returns the fields unchanged.
 */
#include "base/form_urlencoded.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using vakr::base::form_urldecode;
using vakr::base::form_urlencode;
using vakr::base::form_urlencode_component;
using vakr::base::FormField;
using vakr::base::utf8_decode_lossy;

TEST(FormUrlencoded, ComponentEncoding) {
    struct Case {
        std::string in, out;
    };
    // Only letters, digits and *-._ pass through, and a space becomes +. Every other byte, NUL and
    // bytes above 0x7F included, becomes %XX in upper-case hex, one escape per UTF-8 byte.
    const Case cases[] = {
        {"", ""},
        {"AZaz09*-._", "AZaz09*-._"},
        {"a b", "a+b"},
        {"+", "%2B"},
        {"~!'()", "%7E%21%27%28%29"},
        {"http://127.0.0.1:4321/callback", "http%3A%2F%2F127.0.0.1%3A4321%2Fcallback"},
        {"a&b=c%", "a%26b%3Dc%25"},
        {"文", "%E6%96%87"},
        {std::string("\0\x7f\xff", 3), "%00%7F%FF"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(form_urlencode_component(c.in), c.out) << c.in;
}

TEST(FormUrlencoded, SerialisesFieldsInOrder) {
    // An empty field still writes its = and its &, so the count and order of fields survive.
    const std::vector<FormField> fields = {
        {"response_type", "code"}, {"device name", "My PC"}, {"", ""}, {"k", "a=b&c"}};
    EXPECT_EQ(form_urlencode(fields), "response_type=code&device+name=My+PC&=&k=a%3Db%26c");
    EXPECT_EQ(form_urlencode(std::vector<FormField>{}), "");
    EXPECT_EQ(form_urlencode(std::vector<FormField>{{"a", "1"}}), "a=1");
}

TEST(FormUrlencoded, Parsing) {
    struct Case {
        std::string in;
        std::vector<FormField> out;
    };
    // Empty pieces between & are skipped, and a missing = gives an empty value. Only the first =
    // splits a piece. + becomes a space apart from %XX decoding, so %2B stays +. A % not followed
    // by two hex digits is kept as written.
    const Case cases[] = {
        {"", {}},
        {"&&&", {}},
        {"a", {{"a", ""}}},
        {"a=", {{"a", ""}}},
        {"=b", {{"", "b"}}},
        {"=", {{"", ""}}},
        {"a=b=c", {{"a", "b=c"}}},
        {"a=1&a=2&b", {{"a", "1"}, {"a", "2"}, {"b", ""}}},
        {"&x=1&&y=2&", {{"x", "1"}, {"y", "2"}}},
        {"a+b=c+d", {{"a b", "c d"}}},
        {"%2B=%2b%20", {{"+", "+ "}}},
        {"%3D=%26", {{"=", "&"}}},
        {"%zz=%4=%", {{"%zz", "%4=%"}}},
        {"q=%E6%96%87", {{"q", "文"}}},
        // Invalid UTF-8 after decoding becomes U+FFFD.
        {"q=%FF", {{"q", "\xEF\xBF\xBD"}}},
        {"q=%C3", {{"q", "\xEF\xBF\xBD"}}},
        {"q=%C3x", {{"q", "\xEF\xBF\xBDx"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(form_urldecode(c.in), c.out) << c.in;
}

TEST(FormUrlencoded, LossyUtf8MatchesTheEncodingStandard) {
    const std::string r = "\xEF\xBF\xBD";
    struct Case {
        std::string in, out;
    };
    // A bad sequence costs one U+FFFD per maximal valid prefix: E2 82 is a truncated prefix and
    // gives one. C0 can never start a valid form, and A0 may not follow ED, so each byte of those
    // inputs is replaced on its own.
    const Case cases[] = {
        {"plain", "plain"},
        {"\xC3\xA9\xE6\x96\x87\xF0\x9F\x98\x80", "\xC3\xA9\xE6\x96\x87\xF0\x9F\x98\x80"},
        {"\x80", r},
        {"\xC0\x80", r + r},                  // overlong: both bytes are bad
        {"\xE2\x82", r},                      // truncated: one replacement
        {"\xE2\x82x", r + "x"},               // the byte after a truncation is kept
        {"\xED\xA0\x80", r + r + r},          // a surrogate
        {"\xF0\x9F\x98", r},                  // truncated 4-byte form
        {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
        {"\xFE\xFF", r + r},
    };
    for (const auto& c : cases)
        EXPECT_EQ(utf8_decode_lossy(c.in), c.out);
}

TEST(FormUrlencoded, SerialiserOutputParsesBack) {
    const std::vector<FormField> fields = {
        {"state", "a+b c/d?e#f&g=h%i"}, {"名", "值 \x01\x7f"}, {"", ""}, {"x", "~*'()!"}};
    // Covers bytes that must be escaped, control bytes, a non-ASCII name and an empty pair. The
    // empty pair writes a bare =, so it parses back instead of being skipped like an empty piece.
    EXPECT_EQ(form_urldecode(form_urlencode(fields)), fields);
}

}  // namespace
