// The program's folder under the user's local application data: the XDG data folder on Linux.

#include <gtest/gtest.h>

#include <string>

#include "platform/known_folder.h"
#include "support/scoped_env.h"

namespace vakr::platform {
namespace {

using vakr::testing::ScopedEnv;

// An absolute XDG_DATA_HOME is used as given; unset, empty or relative values fall back to
// HOME/.local/share, so "relative/dir" with HOME /home/u yields
// /home/u/.local/share/com.vakr.fontmanager.
TEST(KnownFolder, LocalAppDataFollowsXdgDataHome) {
    struct Case {
        const char* xdg;
        const char* home;
        const char* expected;
    };
    const Case cases[] = {
        {"/data/xdg", "/home/u", "/data/xdg/com.vakr.fontmanager"},
        {nullptr, "/home/u", "/home/u/.local/share/com.vakr.fontmanager"},
        {"", "/home/u", "/home/u/.local/share/com.vakr.fontmanager"},
        {"relative/dir", "/home/u", "/home/u/.local/share/com.vakr.fontmanager"},
    };
    for (const auto& c : cases) {
        ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
        ScopedEnv home("HOME", c.home);
        auto folder = local_app_data_folder("com.vakr.fontmanager");
        // Each failure names its case by the XDG value, or "(unset)" where the case gives none.
        ASSERT_TRUE(folder) << (c.xdg ? c.xdg : "(unset)");
        EXPECT_EQ(folder->string(), c.expected) << (c.xdg ? c.xdg : "(unset)");
    }
}

}  // namespace
}  // namespace vakr::platform
