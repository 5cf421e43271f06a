// The family name that verification reads from a real font, held against fontconfig's.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/sha256.h"
#include "fonts/verify_font.h"
#include "support/posix/shell_output.h"
#include "support/temp_dir.h"

namespace vakr::fonts {
namespace {

using vakr::testing::read_file;

std::string digest(const std::string& data) {
    return base::sha256_hex(data);
}

TEST(VerifyFont, RealDebianFontMatchesFontconfig) {
    const std::filesystem::path path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << "fonts-dejavu-core is not installed";
    const std::string data = read_file(path);
    auto family = verify_font(data, digest(data));
    ASSERT_TRUE(family) << family.error();
    ASSERT_TRUE(family->has_value());
    // fc-scan lists the family names with the preferred one first.
    std::string scanned =
        vakr::testing::shell_output("fc-scan --format '%{family[0]}' " + path.string());
    ASSERT_FALSE(scanned.empty());
    EXPECT_EQ(**family, scanned);
}

}  // namespace
}  // namespace vakr::fonts
