// fontconfig's cache of the session folder, in temporary XDG folders. fc-list runs in a process
// of its own with FC_DEBUG=16, which makes fontconfig say where it writes a cache: it writes one
// for a folder exactly when it had to scan the folder's fonts again.

#include "platform/posix/font_cache.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/font_registry.h"
#include "platform/posix/font_change_follow_up.h"
#include "support/posix/shell_output.h"
#include "support/temp_dir.h"

namespace vakr::platform::posix {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vakr::testing::TempDir;

constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int kFonts = 500;

class FontCacheTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!fs::exists(kDejaVu))
            GTEST_SKIP() << "fonts-dejavu-core is not installed";
        for (const char* name : {"XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "HOME"}) {
            fs::create_directories(dir / name);
            ::setenv(name, (dir / name).c_str(), 1);
        }
        fs::permissions(dir / "XDG_RUNTIME_DIR", fs::perms::owner_all, fs::perm_options::replace);
        // The user's part of the standard configuration alone: the session's fonts, and the
        // user's cache as the one cache folder. The system's list starts with
        // /var/cache/fontconfig, which root may write and the program must not.
        const fs::path config = dir / "fonts.conf";
        vakr::testing::write_file(
            config,
            "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
            "<fontconfig>\n"
            "  <include ignore_missing=\"yes\" prefix=\"xdg\">fontconfig/conf.d</include>\n"
            "  <cachedir prefix=\"xdg\">fontconfig</cachedir>\n"
            "</fontconfig>\n");
        ::setenv("FONTCONFIG_FILE", config.c_str(), 1);
        // Hard links: five hundred font files of their own for the price of one.
        fs::create_directories(dir / "store");
        fs::copy_file(kDejaVu, dir / "store" / "0.ttf");
        for (int i = 1; i < kFonts; ++i)
            fs::create_hard_link(dir / "store" / "0.ttf", store_font(i));
    }
    void TearDown() override { ::unsetenv("FONTCONFIG_FILE"); }

    fs::path store_font(int i) const { return dir / "store" / (std::to_string(i) + ".ttf"); }
    fs::path session_folder() const { return dir / "XDG_RUNTIME_DIR" / "vakr-fonts"; }

    // Whether the next fc-list scans the session folder again, and how many fonts it lists.
    struct Listing {
        bool rescanned = false;
        int fonts = 0;
    };
    Listing fc_list() const {
        const std::string out =
            vakr::testing::shell_output("FC_DEBUG=16 fc-list --format '%{file}\\n' 2>/dev/null");
        Listing listing;
        const std::string folder = session_folder().string();
        listing.rescanned =
            out.find("FcDirCacheWriteDir dir \"" + folder + "\"") != std::string::npos;
        for (std::size_t at = out.find(folder + "/"); at != std::string::npos;
             at = out.find(folder + "/", at + 1)) {
            // The debug lines name the folder too; a listed file starts its line.
            if (at == 0 || out[at - 1] == '\n')
                ++listing.fonts;
        }
        return listing;
    }

    // The cache files in the user's cache that name `font`, a font of the session folder (a
    // cache lists each font by its path there, with its family); by default, any.
    int caches_naming(const std::string& font = "") const {
        int naming = 0;
        const fs::path caches = dir / "XDG_CACHE_HOME" / "fontconfig";
        if (!fs::exists(caches))
            return 0;
        const std::string path = (session_folder() / font).string();
        for (const auto& entry : fs::directory_iterator(caches)) {
            if (vakr::testing::read_file(entry.path()).find(path) != std::string::npos)
                ++naming;
        }
        return naming;
    }

    TempDir dir;
};

TEST_F(FontCacheTest, AfterABurstOfLinksTheNextProgramNeedsNoRescan) {
    auto registry = make_session_font_registry();
    for (int i = 0; i < kFonts; ++i) {
        ASSERT_TRUE(registry->add_font_resource(store_font(i)));
        registry->broadcast_font_change();
    }
    // The follow-up runs on its own: the broadcast returned long before it is done.
    ASSERT_TRUE(session_follow_up().wait_idle(60s));
    const Listing first = fc_list();
    EXPECT_EQ(first.fonts, kFonts);
    EXPECT_FALSE(first.rescanned) << "the cache of the session folder was stale";

    // The same after removals; a font removed is gone from the cache too.
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(registry->remove_font_resource(store_font(i)));
        registry->broadcast_font_change();
    }
    ASSERT_TRUE(session_follow_up().wait_idle(60s));
    const Listing second = fc_list();
    EXPECT_EQ(second.fonts, kFonts - 10);
    EXPECT_FALSE(second.rescanned);
}

TEST_F(FontCacheTest, ARefreshIsWhatSparesTheRescan) {
    ASSERT_TRUE(prepare_session_fonts());
    for (int i = 0; i < kFonts; ++i)
        fs::create_symlink(store_font(i), session_folder() / (std::to_string(i) + ".ttf"));
    // Without a refresh the links cost the next program a scan of every font ...
    EXPECT_TRUE(fc_list().rescanned);
    fs::remove(session_folder() / "0.ttf");
    // ... and with one they do not.
    EXPECT_EQ(refresh_font_cache(session_folder()), CacheRefresh::written);
    const Listing listing = fc_list();
    EXPECT_FALSE(listing.rescanned);
    EXPECT_EQ(listing.fonts, kFonts - 1);
}

// Every user can read the user's fontconfig cache. A start after a kill, and an exit, leave no
// cache that names a font which is no longer there; links that remain keep a current cache.
TEST_F(FontCacheTest, StartAndExitLeaveNoCacheOfFontsThatAreGone) {
    ASSERT_TRUE(prepare_session_fonts());
    for (int i = 0; i < 3; ++i)
        fs::create_symlink(store_font(i), session_folder() / (std::to_string(i) + ".ttf"));
    ASSERT_EQ(refresh_font_cache(session_folder()), CacheRefresh::written);
    ASSERT_EQ(caches_naming("2.ttf"), 1);

    // A kill, then a new login: the links went with the old runtime folder, the cache stayed.
    for (int i = 0; i < 3; ++i)
        fs::remove(session_folder() / (std::to_string(i) + ".ttf"));
    ASSERT_EQ(caches_naming("2.ttf"), 1);
    ASSERT_TRUE(prepare_session_fonts());
    EXPECT_EQ(caches_naming(), 0) << "start-up left the earlier run's cache";

    // An exit with a link that could not be removed: the cache is current, not gone.
    fs::create_symlink(store_font(0), session_folder() / "0.ttf");
    finish_session_fonts();
    EXPECT_EQ(caches_naming("0.ttf"), 1);
    EXPECT_EQ(caches_naming("2.ttf"), 0);

    // The usual exit: every font removed, no cache names the folder.
    fs::remove(session_folder() / "0.ttf");
    finish_session_fonts();
    EXPECT_EQ(caches_naming(), 0) << "the exit left the cache";
}

TEST_F(FontCacheTest, NeverWritesIntoASystemWideCacheFolder) {
    ASSERT_TRUE(prepare_session_fonts());
    fs::create_symlink(store_font(0), session_folder() / "0.ttf");
    // The system's configuration, whose first cache folder is /var/cache/fontconfig.
    ::unsetenv("FONTCONFIG_FILE");
    const auto target = font_cache_target();
    ASSERT_TRUE(target);
    if (::geteuid() == 0) {
        // Root may write there, so fontconfig would: the refresh is skipped.
        EXPECT_EQ(*target, fs::path("/var/cache/fontconfig"));
        EXPECT_EQ(refresh_font_cache(session_folder()), CacheRefresh::skipped);
    } else {
        // Anybody else writes the user's own cache.
        EXPECT_EQ(*target, dir / "XDG_CACHE_HOME" / "fontconfig");
        EXPECT_EQ(refresh_font_cache(session_folder()), CacheRefresh::written);
    }
    // A cache home that is not the user's own folder is no place for it either.
    ::setenv("FONTCONFIG_FILE", (dir / "fonts.conf").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", "relative-cache", 1);
    EXPECT_EQ(refresh_font_cache(session_folder()), CacheRefresh::skipped);
    EXPECT_FALSE(fs::exists("relative-cache"));
}

}  // namespace
}  // namespace vakr::platform::posix
