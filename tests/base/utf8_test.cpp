/*
 * Checks the UTF-8 helpers: validation, encoding of one code point, counting and truncating by
 * character, removal of control characters, Unicode White_Space detection and trimming. Most tests
 * are tables of input and expected result, and one scans every code point up to U+10FFFF. The last
 * test chains remove_control_chars, trim_white_space and utf8_truncate in that order, showing each
 * one's output suits the next.
 */
#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vakr::base {
namespace {

TEST(Utf8, Validity) {
    struct Case {
        std::string text;
        bool valid;
    };
    // Valid means shortest form, no surrogates, nothing above U+10FFFF and no sequence cut short.
    // An embedded NUL is valid, which is why that case is built with an explicit length of 10.
    const Case cases[] = {
        {"", true},
        {"ascii", true},
        {std::string("nul\0inside", 10), true},
        {"\xC2\x80", true},
        {"\xDF\xBF", true},
        {"\xE0\xA0\x80", true},
        {"\xED\x9F\xBF", true},      // U+D7FF
        {"\xEE\x80\x80", true},      // U+E000
        {"\xEF\xBF\xBF", true},      // U+FFFF
        {"\xF0\x90\x80\x80", true},  // U+10000
        {"\xF4\x8F\xBF\xBF", true},  // U+10FFFF
        {"\xE4\xB8\xAD\xE6\x96\x87", true},
        {"\x80", false},              // lone continuation byte
        {"\xC2", false},              // cut short
        {"\xC0\x80", false},          // overlong NUL
        {"\xC1\xBF", false},          // overlong
        {"\xE0\x9F\xBF", false},      // overlong three-byte form
        {"\xED\xA0\x80", false},      // surrogate U+D800
        {"\xED\xBF\xBF", false},      // surrogate U+DFFF
        {"\xF0\x8F\xBF\xBF", false},  // overlong four-byte form
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
        {"\xF5\x80\x80\x80", false},
        {"\xFF", false},
        {"\xE4\xB8", false},      // cut short at the end
        {"\xE4\x41\xAD", false},  // continuation replaced by ASCII
        {"ok\xE6\x96", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_valid_utf8(c.text), c.valid) << testing::PrintToString(c.text);
    }
}

TEST(Utf8, EncodesScalarValues) {
    struct Case {
        char32_t c;
        std::size_t length;
        std::string encoded;
    };
    // For a surrogate or a value past U+10FFFF, utf8_byte_length returns 0 and append_utf8 writes
    // the replacement character bytes instead.
    const Case cases[] = {
        {U'A', 1, "A"},
        {0x7F, 1, "\x7F"},
        {0x80, 2, "\xC2\x80"},
        {0x7FF, 2, "\xDF\xBF"},
        {0x800, 3, "\xE0\xA0\x80"},
        {0x4E2D, 3, "\xE4\xB8\xAD"},
        {0xFFFF, 3, "\xEF\xBF\xBF"},
        {0x10000, 4, "\xF0\x90\x80\x80"},
        {0x10FFFF, 4, "\xF4\x8F\xBF\xBF"},
        {0xD800, 0, "\xEF\xBF\xBD"},
        {0x110000, 0, "\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8_byte_length(c.c), c.length) << std::hex << static_cast<unsigned>(c.c);
        // Starting from "x" shows that append_utf8 appends rather than overwrites.
        std::string out = "x";
        append_utf8(out, c.c);
        EXPECT_EQ(out, "x" + c.encoded) << std::hex << static_cast<unsigned>(c.c);
    }
}

TEST(Utf8, CountsAndCutsOnCharacterBoundaries) {
    const std::string zhong = "\xE4\xB8\xAD";  // 中
    const std::string smile = "\xF0\x9F\x98\x80";
    struct Case {
        std::string text;
        std::size_t count;
        std::size_t max;
        std::string cut;
    };
    // utf8_truncate keeps at most max characters and never splits one. For "a", a four-byte
    // character and "b" with max 2, it keeps five bytes. With max 0 the result is empty.
    const Case cases[] = {
        {"", 0, 5, ""},
        {"abc", 3, 0, ""},
        {"abc", 3, 2, "ab"},
        {"abc", 3, 3, "abc"},
        {"abc", 3, 10, "abc"},
        {zhong + zhong + zhong, 3, 2, zhong + zhong},
        {"a" + smile + "b", 3, 2, "a" + smile},
        {"a" + smile + "b", 3, 1, "a"},
        {smile + smile, 2, 1, smile},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8_char_count(c.text), c.count) << c.text;
        EXPECT_EQ(utf8_truncate(c.text, c.max), c.cut) << c.text << " to " << c.max;
    }
    // 300 characters of three bytes each: cut to 200 characters, 600 bytes.
    std::string long_text;
    for (int i = 0; i < 300; ++i) {
        long_text += zhong;
    }
    EXPECT_EQ(utf8_truncate(long_text, 200).size(), 600u);
    // Bytes that start no character count one each and are never split past the end.
    EXPECT_EQ(utf8_char_count("\xFF\xE4\xB8"), 3u);
    EXPECT_EQ(utf8_truncate("\xE4\xB8", 1), "\xE4");
}

TEST(Utf8, ControlCharacters) {
    // Controls are exactly 0x00 to 0x1F and 0x7F to 0x9F. No-break space, soft hyphen, zero-width
    // space, line separator and the byte order mark are not controls.
    for (char32_t c = 0; c <= 0x1F; ++c) {
        EXPECT_TRUE(is_control_char(c)) << static_cast<unsigned>(c);
    }
    for (char32_t c = 0x7F; c <= 0x9F; ++c) {
        EXPECT_TRUE(is_control_char(c)) << static_cast<unsigned>(c);
    }
    for (char32_t c : {0x20u, 0x7Eu, 0xA0u, 0xADu, 0x200Bu, 0x2028u, 0xFEFFu}) {
        EXPECT_FALSE(is_control_char(c)) << static_cast<unsigned>(c);
    }

    struct Case {
        std::string text;
        std::string cleaned;
    };
    // Tab, newline and carriage return are removed too. Characters are judged after decoding, so
    // the two-byte C1 controls are dropped while U+00A0 is kept.
    const Case cases[] = {
        {"plain", "plain"},
        {"be\x07ll", "bell"},
        {"tab\tline\ncr\r", "tablinecr"},
        {std::string("\0x\x1f\x7f", 4), "x"},
        {"c1\xC2\x80\xC2\x85\xC2\x9F!", "c1!"},    // U+0080, U+0085, U+009F
        {"nbsp\xC2\xA0kept", "nbsp\xC2\xA0kept"},  // U+00A0 is no control
        {"\xE4\xB8\xAD\x01\xE6\x96\x87", "\xE4\xB8\xAD\xE6\x96\x87"},
        {"  spaces stay  ", "  spaces stay  "},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(remove_control_chars(c.text), c.cleaned) << testing::PrintToString(c.text);
    }
}

TEST(Utf8, WhiteSpaceIsExactlyTheUnicodeProperty) {
    const std::vector<char32_t> expected = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,
                                            0xA0,   0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004,
                                            0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028,
                                            0x2029, 0x202F, 0x205F, 0x3000};
    std::vector<char32_t> found;
    // Scans all 0x110000 code points, so the result must equal the list exactly, and any extra or
    // missing character fails.
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (is_white_space(c)) {
            found.push_back(c);
        }
    }
    EXPECT_EQ(found, expected);
}

TEST(Utf8, TrimsWhiteSpaceAtBothEnds) {
    const std::string ideographic = "\xE3\x80\x80";  // U+3000
    const std::string nbsp = "\xC2\xA0";
    const std::string line_sep = "\xE2\x80\xA8";
    const std::string bom = "\xEF\xBB\xBF";
    const std::string zwsp = "\xE2\x80\x8B";  // zero width space: not White_Space
    struct Case {
        std::string text;
        std::string trimmed;
    };
    // The byte order mark and zero-width space are not White_Space, so they survive trimming.
    // Trimming from the end stops at an invalid byte, which is kept.
    const Case cases[] = {
        {"", ""},
        {"   ", ""},
        {"\t\r\n\v\f x \t\r\n\v\f", "x"},
        {" a b ", "a b"},
        {ideographic + "\xE6\x96\x87" + ideographic, "\xE6\x96\x87"},
        {nbsp + "x" + nbsp, "x"},
        {line_sep + "x" + "\xC2\x85", "x"},
        {bom + "x" + bom, bom + "x" + bom},
        {zwsp + "x", zwsp + "x"},
        {ideographic + nbsp + " ", ""},
        {"x\xFF ", "x\xFF"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trim_white_space(c.text), c.trimmed) << testing::PrintToString(c.text);
    }
}

TEST(Utf8, CleaningForDeviceNamesAndServiceTexts) {
    // The compositions the callers use: drop controls, trim, cut.
    struct Case {
        std::string source;
        std::size_t max;
        std::string expected;
    };
    // Controls are removed before trimming. For example, "\x01 name \x02" first becomes " name ",
    // then "name". The 61 x's are cut to 60 characters.
    const Case cases[] = {
        {"   ", 60, ""},
        {"my\x07pc", 60, "mypc"},
        {"\x01 name \x02", 60, "name"},
        {std::string(61, 'x'), 60, std::string(60, 'x')},
    };
    for (const auto& c : cases) {
        const std::string cleaned = remove_control_chars(c.source);
        EXPECT_EQ(utf8_truncate(trim_white_space(cleaned), c.max), c.expected);
    }
}

}  // namespace
}  // namespace vakr::base
