// The reader under a locale whose decimal point is a comma, as a desktop session may set one.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/json_read.h"
#include "support/temp_dir.h"

namespace vakr::base {
namespace {

TEST(JsonReadLocale, NumberTextKeepsItsPointUnderADecimalCommaLocale) {
    // Built here so the test does not depend on which locales the machine has installed.
    vakr::testing::TempDir dir;
    const std::filesystem::path locale = dir / "comma";
    const std::string command =
        "localedef -i de_DE -f UTF-8 '" + locale.string() + "' >/dev/null 2>&1";
    [[maybe_unused]] const int status = std::system(command.c_str());
    if (!std::filesystem::exists(locale / "LC_NUMERIC")) {
        GTEST_SKIP() << "localedef could not build a de_DE locale";
    }
    ASSERT_EQ(setenv("LOCPATH", dir.path().c_str(), 1), 0);
    ASSERT_NE(std::setlocale(LC_NUMERIC, "comma"), nullptr);
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");

    auto parsed = parse_json("[1.5,-2.25e3,1e400,7,0.0]");
    std::setlocale(LC_NUMERIC, "C");
    unsetenv("LOCPATH");

    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    const auto& items = parsed->items();
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0].raw_number(), "1.5");
    EXPECT_EQ(items[1].raw_number(), "-2.25e3");
    EXPECT_EQ(items[2].raw_number(), "1e400");
    EXPECT_EQ(items[3].as_unsigned(), 7u);
    EXPECT_EQ(items[4].raw_number(), "0.0");
}

}  // namespace
}  // namespace vakr::base
