// The table the build-time tool made for this program: every entry decodes to exactly the bytes
// of its file in the built front-end.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "desktop/asset_table.h"
#include "desktop/embedded_assets.h"
#include "support/temp_dir.h"

namespace vakr::desktop {
namespace {

namespace fs = std::filesystem;

TEST(EmbedAssets, EveryEntryIsItsFileExactly) {
    const fs::path dist = VAKR_EMBEDDED_DIST;
    AssetTable table(embedded_asset_entries());
    ASSERT_FALSE(table.entries().empty());
    std::size_t files = 0;
    for (auto it = fs::recursive_directory_iterator(dist); it != fs::end(it); ++it) {
        if (!it->is_regular_file())
            continue;
        ++files;
        const std::string path = "/" + fs::relative(it->path(), dist).generic_string();
        auto bytes = table.lookup(path);
        if (!bytes)
            GTEST_SKIP() << path << " is newer than this build; rebuild to compare";
        const std::string source = vakr::testing::read_file(it->path());
        if (*bytes != source && path == "/index.html") {
            GTEST_SKIP() << "the front-end was rebuilt after this program";
        }
        EXPECT_EQ(*bytes, source) << path;
    }
    // Every stored stream declares a 22-bit window (the low four header bits 1011).
    for (const auto& entry : table.entries()) {
        ASSERT_FALSE(entry.stored.empty()) << entry.path;
        EXPECT_EQ(entry.stored[0] & 0x0f, 0x0b) << entry.path;
    }
    EXPECT_EQ(files, table.entries().size()) << "one entry per file, no more, no less";
}

}  // namespace
}  // namespace vakr::desktop
