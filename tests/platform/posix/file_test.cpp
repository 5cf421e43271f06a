/*
 * Checks the POSIX side of the file helpers: the exact errno of failed opens, the refusal to write
 * through a symbolic link, and the modes of folders that are created or made private.
 */
#include "platform/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "support/temp_dir.h"

namespace vakr::platform {
namespace {

namespace fs = std::filesystem;
using vakr::testing::read_file;
using vakr::testing::TempDir;
using vakr::testing::write_file;

TEST(WritableFile, DoesNotFollowALink) {
    TempDir dir;
    write_file(dir / "target", "keep");
    fs::create_symlink(dir / "target", dir / "link");
    // The open refuses the final link with ELOOP and leaves the target's content untouched.
    auto file = open_file_for_write(dir / "link");
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().code, ELOOP);
    EXPECT_EQ(read_file(dir / "target"), "keep");
}

TEST(WritableFile, OpenErrorCodes) {
    TempDir dir;
    fs::create_directory(dir / "folder");
    auto on_folder = open_file_for_write(dir / "folder");
    ASSERT_FALSE(on_folder);
    // A folder path fails with EISDIR.
    EXPECT_EQ(on_folder.error().code, EISDIR);
    auto missing_parent = open_file_for_write(dir / "no" / "file");
    ASSERT_FALSE(missing_parent);
    EXPECT_TRUE(missing_parent.error().not_found);
}

// Folders made for the stores and the program are for this user alone, and a folder that was
// there already keeps its mode.
TEST(CreateFolders, MakesFoldersForTheUserAlone) {
    TempDir dir;
    fs::create_directory(dir / "kept");
    fs::permissions(dir / "kept",
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                        fs::perms::others_read | fs::perms::others_exec,
                    fs::perm_options::replace);
    // With umask 0 any group or other bits would survive, so the modes checked below come from
    // create_folders alone; the old mask is restored right after.
    const mode_t old = ::umask(0);
    const auto made = create_folders(dir / "kept" / "a" / "b");
    ::umask(old);
    ASSERT_TRUE(made);
    const auto mode = [](const fs::path& p) { return fs::status(p).permissions(); };
    // New folders get 0700, while the kept folder keeps its 0755.
    EXPECT_EQ(mode(dir / "kept" / "a"), fs::perms::owner_all);
    EXPECT_EQ(mode(dir / "kept" / "a" / "b"), fs::perms::owner_all);
    EXPECT_EQ(mode(dir / "kept") & fs::perms::others_read, fs::perms::others_read);
}

// What an earlier version made open to others is made the user's alone again; a link is not
// followed, so nothing it points to changes.
TEST(MakeFolderPrivate, TakesEveryoneElsesAccessAway) {
    TempDir dir;
    // symlink_status reads the link's own mode rather than its target's.
    const auto mode = [](const fs::path& p) { return fs::symlink_status(p).permissions(); };
    struct Case {
        const char* name;
        fs::perms before;
    };
    const Case cases[] = {
        {"0755", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                     fs::perms::others_read | fs::perms::others_exec},
        {"0777", fs::perms::all},
        {"0750", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec},
        {"0700", fs::perms::owner_all},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = dir / c.name;
        fs::create_directory(folder);
        fs::permissions(folder, c.before, fs::perm_options::replace);
        // Each starting mode, 0700 included, ends as exactly owner read, write and execute.
        ASSERT_TRUE(make_folder_private(folder));
        EXPECT_EQ(mode(folder), fs::perms::owner_all);
    }

    fs::create_directory(dir / "target");
    fs::permissions(dir / "target", fs::perms::all, fs::perm_options::replace);
    fs::create_directory_symlink(dir / "target", dir / "link");
    // A link to a folder is refused, and the target keeps its 0777.
    EXPECT_FALSE(make_folder_private(dir / "link"));
    EXPECT_EQ(mode(dir / "target"), fs::perms::all);
    write_file(dir / "file", "");
    // A plain file is refused too, and a missing path fails with not_found.
    EXPECT_FALSE(make_folder_private(dir / "file"));
    EXPECT_TRUE(make_folder_private(dir / "missing").error().not_found);
}

}  // namespace
}  // namespace vakr::platform
