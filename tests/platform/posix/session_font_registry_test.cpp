// These tests touch a real fontconfig session, isolated in temporary XDG folders.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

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

TEST_F(SessionFontRegistryTest, RemovingWhatIsNotRegisteredFails) {
    auto registry = make_session_font_registry();
    EXPECT_FALSE(registry->remove_font_resource(font));
    ASSERT_TRUE(registry->add_font_resource(font));
    ASSERT_TRUE(registry->remove_font_resource(font));
    EXPECT_FALSE(registry->remove_font_resource(font));
}

TEST_F(SessionFontRegistryTest, SameFileNameInTwoStoresAreSeparate) {
    fs::create_directories(dir / "other");
    const fs::path twin = dir / "other" / "abc.ttf";
    fs::copy_file(kDejaVu, twin);
    auto registry = make_session_font_registry();
    ASSERT_TRUE(registry->add_font_resource(font));
    ASSERT_TRUE(registry->add_font_resource(twin));
    ASSERT_TRUE(registry->remove_font_resource(font));
    EXPECT_TRUE(registry->remove_font_resource(twin));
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
