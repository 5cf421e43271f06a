// The reader under a locale whose decimal point is a comma, as a desktop session may set one.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "base/json_read.h"
#include "support/decimal_comma_locale.h"

namespace vakr::base {
namespace {

TEST(JsonReadLocale, NumberTextKeepsItsPointUnderADecimalCommaLocale) {
    vakr::testing::DecimalCommaLocale comma;
    if (const char* why = comma.unavailable())
        GTEST_SKIP() << why;
    ASSERT_TRUE(comma.active());
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");

    auto parsed = parse_json("[1.5,-2.25e3,1e400,7,0.0]");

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
