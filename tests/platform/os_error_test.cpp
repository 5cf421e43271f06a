/*
 * Checks that os_error_text ends the message for each code from 1 to 133 with exactly one space
 * and then (os error N), so any whitespace left before that suffix fails.
 */
#include "platform/os_error.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace vakr::platform {
namespace {

TEST(OsErrorText, NoWhiteSpaceBeforeTheCode) {
    for (int code = 1; code < 134; ++code) {
        const std::string text = os_error_text(code);
        const auto at = text.rfind(" (os error ");
        ASSERT_NE(at, std::string::npos) << text;
        ASSERT_GT(at, 0u) << text;
        EXPECT_FALSE(std::isspace(static_cast<unsigned char>(text[at - 1]))) << text;
        EXPECT_EQ(text.substr(at), " (os error " + std::to_string(code) + ")");
    }
}

}  // namespace
}  // namespace vakr::platform
