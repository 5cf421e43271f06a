// The session's real font table. Each test registers a copy of a demonstration font, whose
// family no system has, in a folder of its own, and takes it out again.

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>

#include "platform/file.h"
#include "platform/font_registry.h"
#include "platform/support/child_process.h"
#include "support/arguments.h"
#include "support/temp_dir.h"
#include "support/win32/font_families.h"
#include "support/wine.h"

namespace vakr::platform {
namespace {

namespace fs = std::filesystem;
using vakr::testing::font_family_visible;
using vakr::testing::TempDir;

constexpr const char* kFamily = "VAKR Demo Sans";
// Where the registry keeps the marker of each font that this logon session registered.
constexpr const wchar_t* kMarkerKey = L"Software\\com.vakr.fontmanager\\Session fonts";

bool marked(const fs::path& font) {
    return RegGetValueW(HKEY_CURRENT_USER, kMarkerKey, font.c_str(), RRF_RT_REG_DWORD, nullptr,
                        nullptr, nullptr) == ERROR_SUCCESS;
}

class SessionFontRegistryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(font_family_visible(kFamily)) << "left registered by an earlier run?";
        fs::copy_file(VAKR_SOURCE_DIR "/frontend/public/demo/demo-sans.ttf", font);
    }
    void TearDown() override {
        // Whatever a failed test left registered goes, so that the next one starts clean.
        while (font_family_visible(kFamily) &&
               registry->remove_font_resource(font) == RemoveOutcome::removed) {
        }
        RegDeleteKeyValueW(HKEY_CURRENT_USER, kMarkerKey, font.c_str());
    }

    TempDir dir;
    fs::path font = dir / "abc.ttf";
    std::unique_ptr<FontRegistry> registry = make_session_font_registry();
};

TEST_F(SessionFontRegistryTest, AddedFontIsEnumeratedUntilRemoved) {
    ASSERT_TRUE(registry->add_font_resource(font));
    registry->broadcast_font_change();
    EXPECT_TRUE(font_family_visible(kFamily));

    ASSERT_TRUE(registry->remove_font_resource(font));
    registry->broadcast_font_change();
    EXPECT_FALSE(font_family_visible(kFamily));
    EXPECT_TRUE(fs::is_regular_file(font));  // the store's file itself is untouched
}

// Windows refuses to remove a font that this logon session never added, as it refuses one that
// a program holds. The marker of the registration tells them apart: it is there from before the
// font is added until it is removed, and Windows drops it with the session.
TEST_F(SessionFontRegistryTest, MarkerLastsAsLongAsTheRegistration) {
    EXPECT_EQ(registry->remove_font_resource(font), RemoveOutcome::not_registered);
    ASSERT_TRUE(registry->add_font_resource(font));
    EXPECT_TRUE(marked(font));
    EXPECT_EQ(registry->remove_font_resource(font), RemoveOutcome::removed);
    EXPECT_FALSE(marked(font));
    EXPECT_EQ(registry->remove_font_resource(font), RemoveOutcome::not_registered);

    // A file that cannot be added leaves no marker behind.
    vakr::testing::write_file(dir / "text.ttf", "not a font at all");
    ASSERT_FALSE(registry->add_font_resource(dir / "text.ttf"));
    EXPECT_FALSE(marked(dir / "text.ttf"));
}

TEST_F(SessionFontRegistryTest, ARefusalWhileMarkedStaysARefusal) {
    ASSERT_TRUE(registry->add_font_resource(font));
    // Windows lets the font go behind the registry's back, so that the next removal is refused
    // while the marker is there: the answer Windows gives for a font held by a program.
    ASSERT_NE(RemoveFontResourceExW(font.c_str(), 0, nullptr), 0);
    auto refused = registry->remove_font_resource(font);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("RemoveFontResourceExW refused"), std::string::npos);
    EXPECT_TRUE(marked(font));

    // The marker ended with its session (log-off): the same refusal means not registered.
    ASSERT_EQ(RegDeleteKeyValueW(HKEY_CURRENT_USER, kMarkerKey, font.c_str()), ERROR_SUCCESS);
    EXPECT_EQ(registry->remove_font_resource(font), RemoveOutcome::not_registered);
}

TEST_F(SessionFontRegistryTest, WhatWindowsRemovesIsRemovedWithOrWithoutAMarker) {
    ASSERT_TRUE(registry->add_font_resource(font));
    ASSERT_EQ(RegDeleteKeyValueW(HKEY_CURRENT_USER, kMarkerKey, font.c_str()), ERROR_SUCCESS);
    EXPECT_EQ(registry->remove_font_resource(font), RemoveOutcome::removed);
    EXPECT_FALSE(font_family_visible(kFamily));
}

TEST_F(SessionFontRegistryTest, AddsAreCounted) {
    // As the recording fake counts them: two adds need two removes.
    ASSERT_TRUE(registry->add_font_resource(font));
    ASSERT_TRUE(registry->add_font_resource(font));
    ASSERT_TRUE(registry->remove_font_resource(font));
    EXPECT_TRUE(font_family_visible(kFamily));
    ASSERT_TRUE(registry->remove_font_resource(font));
    EXPECT_FALSE(font_family_visible(kFamily));
}

TEST_F(SessionFontRegistryTest, WhatIsNotAFontIsRefused) {
    vakr::testing::write_file(dir / "text.ttf", "not a font at all");
    for (const fs::path& file : {dir / "text.ttf", dir / "missing.ttf", dir.path()}) {
        EXPECT_FALSE(registry->add_font_resource(file)) << file.string();
    }
}

TEST_F(SessionFontRegistryTest, PathOutsideTheAnsiCodePage) {
    const fs::path folder = dir.path() / vakr::testing::path_from_utf8("使用者 ü");
    fs::create_directories(folder);
    const fs::path named = folder / vakr::testing::path_from_utf8("字體.ttf");
    fs::copy_file(font, named);
    ASSERT_TRUE(registry->add_font_resource(named));
    EXPECT_TRUE(font_family_visible(kFamily));
    ASSERT_TRUE(registry->remove_font_resource(named));
    EXPECT_FALSE(font_family_visible(kFamily));
}

TEST_F(SessionFontRegistryTest, BroadcastReturns) {
    // Each top-level window gets a second at most and a hung one none: a minute means never.
    auto done = std::async(std::launch::async, [&] { registry->broadcast_font_change(); });
    EXPECT_EQ(done.wait_for(std::chrono::minutes(1)), std::future_status::ready);
}

TEST_F(SessionFontRegistryTest, OtherProgramsSeeTheFont) {
    ASSERT_TRUE(registry->add_font_resource(font));
    registry->broadcast_font_change();
    if (vakr::testing::running_under_wine())
        GTEST_SKIP() << "Wine's font table is per process: another process never sees the font";
    EXPECT_EQ(testing::run_child({"has-family", kFamily}).exit_code, 0);
    ASSERT_TRUE(registry->remove_font_resource(font));
    registry->broadcast_font_change();
    EXPECT_EQ(testing::run_child({"has-family", kFamily}).exit_code, 1);
}

TEST_F(SessionFontRegistryTest, RegisteredFileCannotBeDeleted) {
    ASSERT_TRUE(registry->add_font_resource(font));
    if (vakr::testing::running_under_wine())
        GTEST_SKIP() << "Wine lets a registered font file be deleted; Windows holds it open";
    auto deleted = delete_file(font);
    ASSERT_FALSE(deleted);
    EXPECT_FALSE(deleted.error().not_found);
    ASSERT_TRUE(registry->remove_font_resource(font));
    EXPECT_TRUE(delete_file(font));
}

}  // namespace
}  // namespace vakr::platform
