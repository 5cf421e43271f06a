// The program's folder under the user's local application data: the known folder on Windows,
// whatever the XDG variables say.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/known_folder.h"
#include "support/scoped_env.h"

namespace vakr::platform {
namespace {

using vakr::testing::ScopedEnv;

TEST(KnownFolder, LocalAppDataIsTheUsersKnownFolder) {
    // The system sets LOCALAPPDATA to the same folder for every program it starts.
    const char* local = std::getenv("LOCALAPPDATA");
    ASSERT_NE(local, nullptr);
    ScopedEnv xdg("XDG_DATA_HOME", "Z:\\data\\xdg");
    const auto folder = local_app_data_folder("com.vakr.fontmanager");
    ASSERT_TRUE(folder) << folder.error();
    EXPECT_TRUE(folder->is_absolute()) << folder->string();
    EXPECT_EQ(*folder, std::filesystem::path(local) / "com.vakr.fontmanager");
}

TEST(KnownFolder, IdentifierHasNoWindowsSeparatorOrDrive) {
    for (const char* bad : {"a\\b", "c:x", "..\\x"}) {
        EXPECT_FALSE(local_app_data_folder(bad)) << bad;
    }
}

}  // namespace
}  // namespace vakr::platform
