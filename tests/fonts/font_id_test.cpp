/*
 * Tests the two id checks: a font id is 1 to 64 bytes of ASCII letters, digits, '-' and '_', and a
 * free font id is a font id whose first five bytes are exactly the lowercase "free-", so that
 * prefix counts toward the 64-byte limit and may stand alone.
 */
#include "fonts/font_id.h"

#include <gtest/gtest.h>

#include <string>

namespace vakr::fonts {
namespace {

TEST(FontId, Rules) {
    struct Case {
        std::string id;
        bool font_id;
        bool free_id;
    };
    // "free-" plus 59 bytes is exactly 64 and passes, while plus 60 makes 65 and fails both
    // checks; the embedded NUL case is built with an explicit length of 3 so the zero byte is
    // kept.
    const Case cases[] = {
        {"a", true, false},
        {"abc-DEF_123", true, false},
        {std::string(64, 'x'), true, false},
        {std::string(65, 'x'), false, false},
        {"", false, false},
        {"a b", false, false},
        {"a.ttf", false, false},
        {"../x", false, false},
        {"a/b", false, false},
        {"caf\xC3\xA9", false, false},
        {std::string("a\0b", 3), false, false},
        {"free-", true, true},
        {"free-A_b-9", true, true},
        {"free-" + std::string(59, 'z'), true, true},
        {"free-" + std::string(60, 'z'), false, false},
        {"Free-a", true, false},
        {"free", true, false},
        {"freeA", true, false},
        {"free-.x", false, false},
        {"x-free-a", true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_valid_font_id(c.id), c.font_id) << c.id;
        EXPECT_EQ(is_valid_free_font_id(c.id), c.free_id) << c.id;
    }
}

TEST(FontId, EveryByteOutsideTheAlphabetIsRefused) {
    for (int byte = 0; byte < 256; ++byte) {
        const char c = static_cast<char>(byte);
        // Bytes 128 to 255 become negative chars here and fall outside every range, so they must
        // be refused.
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                             (c >= '0' && c <= '9') || c == '-' || c == '_';
        EXPECT_EQ(is_valid_font_id(std::string("ab") + c), allowed) << byte;
    }
}

}  // namespace
}  // namespace vakr::fonts
