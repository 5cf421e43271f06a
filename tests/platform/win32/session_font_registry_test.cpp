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

class SessionFontRegistryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(font_family_visible(kFamily)) << "left registered by an earlier run?";
        fs::copy_file(VAKR_SOURCE_DIR "/frontend/public/demo/demo-sans.ttf", font);
    }
    void TearDown() override {
        // Whatever a failed test left registered goes, so that the next one starts clean.
        while (font_family_visible(kFamily) && registry->remove_font_resource(font)) {
        }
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

TEST_F(SessionFontRegistryTest, RemovingWhatIsNotRegisteredFails) {
    EXPECT_FALSE(registry->remove_font_resource(font));
    ASSERT_TRUE(registry->add_font_resource(font));
    ASSERT_TRUE(registry->remove_font_resource(font));
    EXPECT_FALSE(registry->remove_font_resource(font));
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
