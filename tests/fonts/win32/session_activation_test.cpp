// Activation against the session's real font table: a demonstration font, whose family no
// system has, goes in and out of a store; the fonts that Windows refuses give the user the
// advice that the recovery guide backs.

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "fonts/font_store.h"
#include "fonts/register_font.h"
#include "fonts/support/font_store_access.h"
#include "fonts/support/store_fixture.h"
#include "platform/font_registry.h"
#include "support/sfnt_builder.h"
#include "support/temp_dir.h"
#include "support/win32/font_families.h"

namespace vakr::fonts {
namespace {

namespace fs = std::filesystem;
using namespace vakr::fonts::testing;
using vakr::testing::font_family_visible;
using vakr::testing::read_file;
using vakr::testing::TempDir;

constexpr const char* kFamily = "VAKR Demo Serif";

class SessionActivation : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_FALSE(font_family_visible(kFamily)); }
    void TearDown() override {
        // A failed test must not leave the font to the next one.
        if (store)
            (void)store->remove_all();
    }

    void open() {
        auto opened = FontStore::open(dir / "managed-fonts", *registry);
        ASSERT_TRUE(opened) << opened.error();
        store.emplace(std::move(*opened));
    }

    TempDir dir;
    std::unique_ptr<platform::FontRegistry> registry = platform::make_session_font_registry();
    std::optional<FontStore> store;
    const std::string demo = read_file(VAKR_SOURCE_DIR "/frontend/public/demo/demo-serif.ttf");
};

TEST_F(SessionActivation, InstalledFontIsUsableUntilRemoved) {
    open();
    ASSERT_TRUE(store->install("demo-serif", demo, digest(demo)));
    EXPECT_EQ(store->families().at("demo-serif"), kFamily);  // as the file names itself
    EXPECT_TRUE(font_family_visible(kFamily));

    ASSERT_TRUE(store->remove("demo-serif"));
    EXPECT_FALSE(font_family_visible(kFamily));
    EXPECT_FALSE(fs::exists(store->font_path("demo-serif")));
    EXPECT_TRUE(store->journal().empty());
}

TEST_F(SessionActivation, FontThatWindowsRefusesLeavesNothing) {
    // Good enough for our checks (the tables they read are sound), not for Windows: no glyphs.
    const std::string bare =
        vakr::testing::build_font({{3, 1, 0x0409, 1, vakr::testing::utf16be(u"VAKR Bare Test")}});
    open();
    auto installed = store->install("bare", bare, digest(bare));
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), kRegistryRefused);
    EXPECT_FALSE(fs::exists(store->font_path("bare")));
    EXPECT_TRUE(store->journal().empty());
    EXPECT_EQ(read_file(store->root / "journal.json"), "{}");
    EXPECT_TRUE(store->active_ids().empty());
}

TEST_F(SessionActivation, LeftoverOfAnEndedSessionIsRemoved) {
    // Recorded as registered by an earlier run, but this logon session never registered it
    // (Windows restarted since, and the marker went with the old session): the registration is
    // gone already, so the record and its file go.
    open();
    vakr::fonts::FontStoreTestAccess::journal(*store)["demo-serif"] = {true, digest(demo)};
    ASSERT_TRUE(store->save_journal());
    vakr::testing::write_file(store->font_path("demo-serif"), demo);
    ASSERT_TRUE(store->remove("demo-serif"));
    EXPECT_TRUE(store->journal().empty());
    EXPECT_EQ(read_file(store->root / "journal.json"), "{}");
    EXPECT_FALSE(fs::exists(store->font_path("demo-serif")));
    EXPECT_FALSE(font_family_visible(kFamily));
}

TEST_F(SessionActivation, FontHeldInThisSessionStaysRecorded) {
    // Registered in this session, and Windows refuses to let it go (a program holds it): the
    // advice, and the record and file stay for the next try.
    open();
    ASSERT_TRUE(store->install("demo-serif", demo, digest(demo)));
    const std::wstring path = store->font_path("demo-serif").native();
    ASSERT_NE(RemoveFontResourceExW(path.c_str(), 0, nullptr), 0);
    EXPECT_EQ(store->remove("demo-serif").error(), kRegistryRefused);
    EXPECT_TRUE(store->journal().at("demo-serif").registered);
    EXPECT_TRUE(fs::exists(store->font_path("demo-serif")));
    // Once Windows has it again, it goes.
    ASSERT_NE(AddFontResourceExW(path.c_str(), 0, nullptr), 0);
    EXPECT_TRUE(store->remove("demo-serif"));
    EXPECT_FALSE(font_family_visible(kFamily));
}

TEST(RegisterFontResource, RefusalGivesTheAdvice) {
    TempDir dir;
    vakr::testing::write_file(dir / "text.ttf", "not a font at all");
    auto registry = platform::make_session_font_registry();
    const Status added =
        register_font_resource(*registry, dir / "text.ttf", FontResourceAction::add);
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error(), kRegistryRefused);
    // Never added in this session: nothing to remove, which is no refusal.
    EXPECT_TRUE(register_font_resource(*registry, dir / "text.ttf", FontResourceAction::remove));
}

}  // namespace
}  // namespace vakr::fonts
