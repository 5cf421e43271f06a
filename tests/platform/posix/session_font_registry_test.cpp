// These tests touch a real fontconfig session, isolated in temporary XDG folders.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/font_registry.h"
#include "support/posix/shell_output.h"
#include "support/temp_dir.h"

namespace vakr::platform {
namespace {

namespace fs = std::filesystem;
using vakr::testing::read_file;
using vakr::testing::TempDir;

constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class SessionFontRegistryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : {"XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "HOME"}) {
            fs::create_directories(dir / name);
            ::setenv(name, (dir / name).c_str(), 1);
        }
        fs::create_directories(dir / "store");
        font = dir / "store" / "abc.ttf";
        fs::copy_file(kDejaVu, font);
    }

    // fc-list in a process of its own, with the same isolated folders (inherited).
    std::string fc_list_files() {
        return vakr::testing::shell_output("fc-list --format '%{file}\\n' 2>/dev/null");
    }

    fs::path session_folder() const { return dir / "XDG_RUNTIME_DIR" / "vakr-fonts"; }
    fs::path fragment() const {
        return dir / "XDG_CONFIG_HOME" / "fontconfig" / "conf.d" / "90-vakr-session-fonts.conf";
    }

    TempDir dir;
    fs::path font;
};

TEST_F(SessionFontRegistryTest, RegisteredFontIsListedUntilRemoved) {
    if (!fs::exists(kDejaVu))
        GTEST_SKIP() << "fonts-dejavu-core is not installed";
    auto registry = make_session_font_registry();
    const std::string folder = session_folder().string();

    EXPECT_EQ(fc_list_files().find(folder), std::string::npos);
    ASSERT_TRUE(registry->add_font_resource(font));
    registry->broadcast_font_change();
    EXPECT_NE(fc_list_files().find(folder), std::string::npos);

    ASSERT_TRUE(registry->remove_font_resource(font));
    EXPECT_EQ(fc_list_files().find(folder), std::string::npos);
    // The store's file itself is untouched.
    EXPECT_TRUE(fs::is_regular_file(font));
}

// The session folder is the session's font table: what has no link there is not registered,
// also when the folder itself is gone (a new login), and only a link that stays is a refusal.
TEST_F(SessionFontRegistryTest, RemovingWhatHasNoLinkIsNotRegistered) {
    auto registry = make_session_font_registry();
    EXPECT_EQ(registry->remove_font_resource(font), RemoveOutcome::not_registered);
    ASSERT_TRUE(registry->add_font_resource(font));
    EXPECT_EQ(registry->remove_font_resource(font), RemoveOutcome::removed);
    EXPECT_EQ(registry->remove_font_resource(font), RemoveOutcome::not_registered);

    ASSERT_TRUE(registry->add_font_resource(font));
    fs::remove_all(dir / "XDG_RUNTIME_DIR");
    fs::create_directories(dir / "XDG_RUNTIME_DIR");
    EXPECT_EQ(registry->remove_font_resource(font), RemoveOutcome::not_registered);
}

TEST_F(SessionFontRegistryTest, ALinkThatCannotBeRemovedIsARefusal) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root unlinks from a folder without write permission all the same";
    auto registry = make_session_font_registry();
    ASSERT_TRUE(registry->add_font_resource(font));
    fs::permissions(session_folder(), fs::perms::owner_read | fs::perms::owner_exec,
                    fs::perm_options::replace);
    auto refused = registry->remove_font_resource(font);
    fs::permissions(session_folder(), fs::perms::owner_all, fs::perm_options::replace);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("(os error 13)"), std::string::npos) << refused.error();
    EXPECT_EQ(registry->remove_font_resource(font), RemoveOutcome::removed);
}

// A registration cut off between making the link and renaming it into place: fontconfig lists
// the staging link, so removing takes it away.
TEST_F(SessionFontRegistryTest, RemoveTakesAHalfMadeLinkAway) {
    if (!fs::exists(kDejaVu))
        GTEST_SKIP() << "fonts-dejavu-core is not installed";
    auto registry = make_session_font_registry();
    ASSERT_TRUE(registry->add_font_resource(font));
    std::vector<fs::path> links;
    for (const auto& entry : fs::directory_iterator(session_folder()))
        links.push_back(entry.path());
    ASSERT_EQ(links.size(), 1u);
    fs::rename(links.front(), links.front().string() + ".tmp");
    EXPECT_NE(fc_list_files().find(session_folder().string()), std::string::npos);

    EXPECT_EQ(registry->remove_font_resource(font), RemoveOutcome::removed);
    EXPECT_TRUE(fs::is_empty(session_folder()));
    EXPECT_EQ(fc_list_files().find(session_folder().string()), std::string::npos);
    EXPECT_EQ(registry->remove_font_resource(font), RemoveOutcome::not_registered);
}

TEST_F(SessionFontRegistryTest, SameFileNameInTwoStoresAreSeparate) {
    fs::create_directories(dir / "other");
    const fs::path twin = dir / "other" / "abc.ttf";
    fs::copy_file(kDejaVu, twin);
    auto registry = make_session_font_registry();
    ASSERT_TRUE(registry->add_font_resource(font));
    ASSERT_TRUE(registry->add_font_resource(twin));
    ASSERT_EQ(registry->remove_font_resource(font), RemoveOutcome::removed);
    EXPECT_EQ(registry->remove_font_resource(twin), RemoveOutcome::removed);
}

TEST_F(SessionFontRegistryTest, FragmentNamesTheSessionFolder) {
    auto registry = make_session_font_registry();
    ASSERT_TRUE(registry->add_font_resource(font));
    const std::string text = read_file(fragment());
    EXPECT_NE(text.find("<dir>" + session_folder().string() + "</dir>"), std::string::npos);
    EXPECT_FALSE(fs::exists(fragment().string() + ".tmp"));

    // A fragment naming another folder is rewritten; a right one is left as it is.
    vakr::testing::write_file(fragment(), "<fontconfig><dir>/elsewhere</dir></fontconfig>");
    ASSERT_TRUE(registry->add_font_resource(font));
    EXPECT_EQ(read_file(fragment()), text);
    const auto written = fs::last_write_time(fragment());
    ASSERT_TRUE(registry->remove_font_resource(font));
    ASSERT_TRUE(registry->add_font_resource(font));
    EXPECT_EQ(fs::last_write_time(fragment()), written);
}

TEST_F(SessionFontRegistryTest, RefusesWithoutARuntimeFolderOrAFile) {
    {
        auto registry = make_session_font_registry();
        EXPECT_FALSE(registry->add_font_resource(dir / "store" / "missing.ttf"));
        EXPECT_FALSE(registry->add_font_resource(dir / "store"));
    }
    ::unsetenv("XDG_RUNTIME_DIR");
    auto registry = make_session_font_registry();
    EXPECT_FALSE(registry->add_font_resource(font));
    EXPECT_FALSE(fs::exists(fragment()));
}

}  // namespace
}  // namespace vakr::platform
