// These tests touch a real fontconfig session, isolated in temporary XDG folders.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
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
        fs::permissions(dir / "XDG_RUNTIME_DIR", fs::perms::owner_all, fs::perm_options::replace);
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

    // Every symbolic link under the test's folder but the store's.
    std::vector<fs::path> links() const {
        std::vector<fs::path> out;
        for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
            if (entry.is_symlink())
                out.push_back(entry.path());
        }
        return out;
    }

    TempDir dir;
    fs::path font;
};

// Another user's id, for folders made by root to look like someone else's.
constexpr uid_t kOtherUser = 65534;

mode_t mode_of(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

TEST_F(SessionFontRegistryTest, RefusesARuntimeFolderThatIsNotTheUsersOwn) {
    const fs::path runtime = dir / "XDG_RUNTIME_DIR";
    const fs::path good = dir / "good";
    fs::create_directories(good);
    fs::permissions(good, fs::perms::owner_all, fs::perm_options::replace);
    struct Case {
        const char* name;
        std::function<std::string()> make;  // sets XDG_RUNTIME_DIR up, gives it
        std::string said;                   // part of the message
        bool needs_root = false;
    };
    const std::vector<Case> cases = {
        {"missing", [&] { return (dir / "gone").string(); }, "No such file"},
        {"relative", [&] { return std::string("relative/runtime"); }, "不是絕對路徑"},
        {"a link",
         [&] {
             fs::create_directory_symlink(good, dir / "runtime-link");
             return (dir / "runtime-link").string();
         },
         "符號連結"},
        {"a file",
         [&] {
             vakr::testing::write_file(dir / "runtime-file", "");
             return (dir / "runtime-file").string();
         },
         "不是資料夾"},
        {"another user's",
         [&] {
             EXPECT_EQ(::chown(runtime.c_str(), kOtherUser, kOtherUser), 0);
             return runtime.string();
         },
         "屬於使用者 65534", true},
        {"mode 0755",
         [&] {
             fs::permissions(runtime,
                             fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec,
                             fs::perm_options::replace);
             return runtime.string();
         },
         "權限是 0755"},
        {"vakr-fonts another user's",
         [&] {
             fs::create_directory(runtime / "vakr-fonts");
             fs::permissions(runtime / "vakr-fonts", fs::perms::owner_all,
                             fs::perm_options::replace);
             EXPECT_EQ(::chown((runtime / "vakr-fonts").c_str(), kOtherUser, kOtherUser), 0);
             return runtime.string();
         },
         "屬於使用者 65534", true},
        {"vakr-fonts a link",
         [&] {
             fs::create_directory_symlink(good, runtime / "vakr-fonts");
             return runtime.string();
         },
         "符號連結"},
        {"vakr-fonts mode 0750",
         [&] {
             fs::create_directory(runtime / "vakr-fonts");
             fs::permissions(runtime / "vakr-fonts",
                             fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec,
                             fs::perm_options::replace);
             return runtime.string();
         },
         "權限是 0750"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needs_root && ::geteuid() != 0)
            continue;  // only root can give a folder away
        // Each case starts from a good runtime folder.
        fs::remove_all(runtime);
        fs::create_directory(runtime);
        fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
        fs::remove(dir / "runtime-link");
        fs::remove(dir / "runtime-file");
        fs::remove(fragment());
        const std::string value = c.make();
        ::setenv("XDG_RUNTIME_DIR", value.c_str(), 1);

        auto registry = make_session_font_registry();
        ASSERT_TRUE(registry->explains_refusals());
        const Status added = registry->add_font_resource(font);
        ASSERT_FALSE(added);
        // The user's message: the folder, what is wrong with it, and nothing of Windows.
        EXPECT_NE(added.error().find(c.said), std::string::npos) << added.error();
        EXPECT_NE(added.error().find("拒絕在 "), std::string::npos) << added.error();
        EXPECT_NE(added.error().find(value), std::string::npos) << added.error();
        EXPECT_EQ(added.error().find("Windows"), std::string::npos) << added.error();
        const auto removed = registry->remove_font_resource(font);
        ASSERT_FALSE(removed);
        EXPECT_EQ(removed.error(), added.error());
        // Nothing was linked, in the refused folder or anywhere else, and no fragment names it.
        const auto made = links();
        const bool only_fixtures = std::all_of(made.begin(), made.end(), [&](const fs::path& p) {
            return p == dir / "runtime-link" || p == runtime / "vakr-fonts";
        });
        EXPECT_TRUE(only_fixtures);
        EXPECT_TRUE(fs::is_empty(good));
        EXPECT_FALSE(fs::exists(fragment()));

        // At start-up a fragment of ours left from an earlier session is taken away, since it
        // would name the refused folder or one whose runtime folder is gone.
        fs::create_directories(fragment().parent_path());
        vakr::testing::write_file(fragment(), "<!-- Fonts that VAKR Font Manager activated -->");
        EXPECT_FALSE(prepare_session_fonts());
        EXPECT_FALSE(fs::exists(fragment()));
        EXPECT_TRUE(fs::is_empty(good));
        ::chown(runtime.c_str(), ::geteuid(), ::getegid());
    }
}

TEST_F(SessionFontRegistryTest, StartUpWritesTheFragmentAndMakesThePrivateSessionFolder) {
    // A settings daemon watches only folders that exist when it starts: conf.d is made too.
    ASSERT_FALSE(fs::exists(fragment().parent_path()));
    const mode_t old = ::umask(0777);  // whatever the umask takes away
    const Status prepared = prepare_session_fonts();
    ::umask(old);
    ASSERT_TRUE(prepared) << prepared.error();
    EXPECT_NE(read_file(fragment()).find("<dir>" + session_folder().string() + "</dir>"),
              std::string::npos);
    EXPECT_EQ(mode_of(session_folder()), 0700u);
    EXPECT_TRUE(fs::is_empty(session_folder()));
}

TEST_F(SessionFontRegistryTest, SomeoneElsesFragmentIsLeftAlone) {
    ::setenv("XDG_RUNTIME_DIR", (dir / "gone").c_str(), 1);
    fs::create_directories(fragment().parent_path());
    vakr::testing::write_file(fragment(), "<fontconfig/>");
    EXPECT_FALSE(prepare_session_fonts());
    EXPECT_EQ(read_file(fragment()), "<fontconfig/>");
}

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
    // A new login: the runtime folder is made again, empty and private.
    fs::remove_all(dir / "XDG_RUNTIME_DIR");
    fs::create_directories(dir / "XDG_RUNTIME_DIR");
    fs::permissions(dir / "XDG_RUNTIME_DIR", fs::perms::owner_all);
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

// The other refusals of an activation say as much: what is missing, or which folder could not
// be written and why.
TEST_F(SessionFontRegistryTest, EveryRefusalSaysWhatIsWrongAndWhere) {
    const fs::path conf_d = fragment().parent_path();
    struct Case {
        const char* name;
        std::function<void()> make;
        std::vector<std::string> said;
    };
    const std::vector<Case> cases = {
        {"XDG_RUNTIME_DIR unset",
         [] { ::unsetenv("XDG_RUNTIME_DIR"); },
         {"未設定 XDG_RUNTIME_DIR"}},
        {"conf.d a dangling link",
         [&] {
             fs::create_directories(conf_d.parent_path());
             fs::create_directory_symlink(dir / "nowhere", conf_d);
         },
         {conf_d.string(), "(os error"}},
        {"conf.d a file",
         [&] {
             fs::create_directories(conf_d.parent_path());
             vakr::testing::write_file(conf_d, "");
         },
         {conf_d.string(), "(os error"}},
        {"no configuration folder",
         [] {
             ::unsetenv("XDG_CONFIG_HOME");
             ::unsetenv("HOME");
         },
         {"XDG_CONFIG_HOME", "HOME"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir / "XDG_CONFIG_HOME");
        fs::create_directories(dir / "XDG_CONFIG_HOME");
        for (const char* name : {"XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "HOME"})
            ::setenv(name, (dir / name).c_str(), 1);
        c.make();
        auto registry = make_session_font_registry();
        const Status added = registry->add_font_resource(font);
        ASSERT_FALSE(added);
        for (const std::string& part : c.said)
            EXPECT_NE(added.error().find(part), std::string::npos) << added.error();
        EXPECT_EQ(added.error().find("Windows"), std::string::npos) << added.error();
        EXPECT_TRUE(links().empty() || links() == std::vector<fs::path>{conf_d});
    }
}

// gsd-xsettings watches what the configuration it loaded names. In the first session in which
// the program runs, conf.d is new, so nothing it watches would change; the user's font folder is
// always among what it watches (also while missing), and is made, or touched, when the fragment
// is written.
TEST_F(SessionFontRegistryTest, WritingTheFragmentTellsTheSettingsDaemon) {
    fs::create_directories(dir / "data");
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    const fs::path fonts = dir / "data" / "fonts";
    ASSERT_TRUE(prepare_session_fonts());
    ASSERT_TRUE(fs::is_directory(fonts)) << "the user's font folder was not made";
    EXPECT_TRUE(fs::is_empty(fonts));

    // An earlier time, to tell a touch.
    const auto before = fs::file_time_type::clock::now() - std::chrono::hours(1);
    fs::last_write_time(fonts, before);
    ASSERT_TRUE(prepare_session_fonts());
    EXPECT_EQ(fs::last_write_time(fonts), before) << "touched with the fragment unchanged";

    ::setenv("XDG_RUNTIME_DIR", (dir / "other-runtime").c_str(), 1);
    fs::create_directories(dir / "other-runtime");
    fs::permissions(dir / "other-runtime", fs::perms::owner_all, fs::perm_options::replace);
    ASSERT_TRUE(prepare_session_fonts());
    EXPECT_GT(fs::last_write_time(fonts), before) << "not touched with a new fragment";
    EXPECT_TRUE(fs::is_empty(fonts));
    ::unsetenv("XDG_DATA_HOME");
}

// A runtime folder that others could make again once it is gone (in /tmp, say): its fragment
// goes at exit. The usual one, in folders only root and the user may write, keeps it for the
// settings daemon of the next login.
TEST_F(SessionFontRegistryTest, AtExitTheFragmentGoesWhenOthersCouldMakeItsFolderAgain) {
    const fs::path shared = dir / "shared";
    fs::create_directories(shared);
    fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit, fs::perm_options::replace);
    // Beside the test binary, in the build tree: folders of root's or the user's.
    const fs::path private_parent = fs::current_path() / ("runtime-" + std::to_string(::getpid()));
    struct Case {
        const char* name;
        fs::path runtime;
        bool kept;
    };
    const std::vector<Case> cases = {
        {"in a folder that everybody may write", shared / "runtime", false},
        {"in folders of root's and the user's", private_parent / "runtime", true},
    };
    bool parent_checked = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.kept) {
            // Only where every folder above is closed to others can the case say anything.
            for (fs::path above = fs::current_path();; above = above.parent_path()) {
                struct stat info {};
                ASSERT_EQ(::stat(above.c_str(), &info), 0);
                if ((info.st_mode & 022) != 0 || (info.st_uid != 0 && info.st_uid != ::geteuid()))
                    GTEST_SKIP() << above << " is open to others";
                if (above == above.parent_path())
                    break;
            }
            parent_checked = true;
        }
        fs::create_directories(c.runtime);
        fs::permissions(c.runtime, fs::perms::owner_all, fs::perm_options::replace);
        ::setenv("XDG_RUNTIME_DIR", c.runtime.c_str(), 1);
        ASSERT_TRUE(prepare_session_fonts());
        ASSERT_TRUE(fs::exists(fragment()));
        finish_session_fonts();
        EXPECT_EQ(fs::exists(fragment()), c.kept);
        fs::remove(fragment());
    }
    fs::remove_all(private_parent);
    EXPECT_TRUE(parent_checked);
}

}  // namespace
}  // namespace vakr::platform
