// The generated lists at the program's largest sizes: every record passes the program's own
// readers and rules, every file its verification, and no two files are alike.
#include "dev-service/scale.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "dev-service/dev_service.h"
#include "fonts/font_id.h"
#include "fonts/font_info.h"
#include "fonts/free_font.h"
#include "fonts/free_font_store.h"
#include "fonts/verify_font.h"
#include "support/temp_dir.h"

namespace vakr::devservice {
namespace {

std::string demo_sans() {
    return vakr::testing::read_file(std::filesystem::path(VAKR_SOURCE_DIR) / "frontend" / "public" /
                                    "demo" / "demo-sans.ttf");
}

TEST(ScaledLists, AtTheLargestSizeEveryRecordAndFileIsValidAndDistinct) {
    const std::string font = demo_sans();
    auto lists = make_scaled_lists(k_max_scale, font);
    ASSERT_TRUE(lists) << lists.error();

    auto catalogue = fonts::parse_catalogue(lists->catalogue_json);
    ASSERT_TRUE(catalogue) << catalogue.error();
    auto free = fonts::parse_free_catalogue(lists->free_fonts_json);
    ASSERT_TRUE(free) << free.error();
    ASSERT_EQ(catalogue->size(), k_max_scale);
    ASSERT_EQ(free->size(), k_max_scale);
    EXPECT_TRUE(fonts::validate_free_fonts(*free));
    // The service's free list must fit the program's 1 MiB limit for a JSON answer.
    EXPECT_LT(lists->free_fonts_json.size(), 1'048'576u);
    EXPECT_LT(lists->catalogue_json.size(), 1'048'576u);

    std::map<std::string, std::string> files(lists->fonts.begin(), lists->fonts.end());
    ASSERT_EQ(files.size(), 2 * k_max_scale);
    std::set<std::string> digests, families;
    auto check = [&](const fonts::FontInfo& info, const std::string& sha256) {
        SCOPED_TRACE(info.id);
        EXPECT_TRUE(fonts::is_valid_font_id(info.id));
        ASSERT_TRUE(files.contains(info.id));
        const std::string& bytes = files[info.id];
        auto family = fonts::verify_font(bytes, sha256);
        ASSERT_TRUE(family) << family.error();
        EXPECT_EQ(family->value_or(""), info.family);
        EXPECT_TRUE(families.insert(info.family).second);
    };
    for (const auto& info : *catalogue) {
        const std::string sha256 = sha256_hex(files[info.id]);
        EXPECT_TRUE(digests.insert(sha256).second) << info.id;
        check(info, sha256);
    }
    for (const auto& record : *free) {
        EXPECT_TRUE(fonts::is_valid_free_font_id(record.info.id));
        EXPECT_EQ(record.bytes, files[record.info.id].size());
        EXPECT_TRUE(digests.insert(record.sha256).second) << record.info.id;
        check(record.info, record.sha256);
    }
    // The renamed files differ from the template only in their naming table and checksums.
    EXPECT_EQ(files.begin()->second.size(), font.size());
}

TEST(ScaledLists, RefusesWhatItCannotMake) {
    const std::string font = demo_sans();
    EXPECT_FALSE(make_scaled_lists(0, font));
    EXPECT_FALSE(make_scaled_lists(k_max_scale + 1, font));
    EXPECT_FALSE(make_scaled_lists(1, "not a font"));
    EXPECT_FALSE(rename_font_family(font, "too short"));
    // A font of another family has nothing to rename.
    auto renamed = rename_font_family(font, "VAKR Else 0001");
    ASSERT_TRUE(renamed);
    EXPECT_FALSE(rename_font_family(*renamed, "VAKR Else 0002"));
}

}  // namespace
}  // namespace vakr::devservice
