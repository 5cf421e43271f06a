/*
 * Checks local_app_data_folder against the LOCALAPPDATA variable. The result must be that folder
 * joined with the identifier, whatever XDG_DATA_HOME says. A UTF-8 identifier must come through as
 * the same path name. Any identifier that is not a single folder name must be refused with one
 * fixed error text.
 */
#include "platform/known_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "support/arguments.h"
#include "support/scoped_env.h"

namespace vakr::platform {
namespace {

namespace fs = std::filesystem;
using vakr::testing::ScopedEnv;

// What the system itself names as the user's local application data (set for every logon).
fs::path local_app_data() {
    const char* value = std::getenv("LOCALAPPDATA");
    // An unset variable gives an empty path, and the first test's ASSERT_FALSE turns that into a
    // failure instead of a comparison against nothing.
    return value != nullptr ? fs::path(value) : fs::path();
}

TEST(LocalAppDataFolder, JoinedWithTheIdentifier) {
    const fs::path expected = local_app_data();
    ASSERT_FALSE(expected.empty());
    // The known folder, whatever the XDG variables say.
    ScopedEnv xdg("XDG_DATA_HOME", "Z:\\data\\xdg");
    auto folder = local_app_data_folder("com.vakr.fontmanager");
    ASSERT_TRUE(folder) << folder.error();
    EXPECT_TRUE(folder->is_absolute());
    EXPECT_EQ(folder->parent_path(), expected);
    EXPECT_EQ(folder->filename(), "com.vakr.fontmanager");
    EXPECT_TRUE(fs::is_directory(folder->parent_path()));
}

TEST(LocalAppDataFolder, IdentifierIsReadAsUtf8) {
    auto folder = local_app_data_folder("com.例子.字體");
    ASSERT_TRUE(folder) << folder.error();
    EXPECT_EQ(folder->filename(), vakr::testing::path_from_utf8("com.例子.字體"));
}

TEST(LocalAppDataFolder, IdentifierMustBeOneFolderName) {
    // Each entry is empty, holds a separator or a drive prefix, or is a dot or dot-dot name, so
    // none of them names exactly one child folder.
    for (const char* bad : {"", "a/b", "a\\b", "c:x", "..\\x", "..", "."}) {
        auto folder = local_app_data_folder(bad);
        ASSERT_FALSE(folder) << bad;
        EXPECT_EQ(folder.error(), "無法取得本機應用程式資料夾") << bad;
    }
}

}  // namespace
}  // namespace vakr::platform
