/*
 * Checks the Windows file layer under conditions that only other handles or unusual names bring
 * about: files open elsewhere with various sharing, a rename over a target while the source is
 * still open, the system error codes and not-found flags of failed calls, names outside the ANSI
 * code page, and a link that writing must not follow. OtherProgramsHandle plays another program's
 * open handle for the length of a scope.
 */
#include "platform/file.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "support/arguments.h"
#include "support/links.h"
#include "support/temp_dir.h"

namespace vakr::platform {
namespace {

namespace fs = std::filesystem;
using vakr::testing::path_from_utf8;
using vakr::testing::read_file;
using vakr::testing::TempDir;
using vakr::testing::write_file;

// A handle of another program on `path`, sharing only what `share` allows.
class OtherProgramsHandle {
  public:
    // FILE_FLAG_BACKUP_SEMANTICS lets the same constructor open a folder too; a failed open leaves
    // INVALID_HANDLE_VALUE, which is_open reports and the destructor skips.
    OtherProgramsHandle(const fs::path& path, DWORD share)
        : handle_(CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr)) {}
    ~OtherProgramsHandle() {
        if (is_open())
            CloseHandle(handle_);
    }
    OtherProgramsHandle(const OtherProgramsHandle&) = delete;
    OtherProgramsHandle& operator=(const OtherProgramsHandle&) = delete;
    bool is_open() const { return handle_ != INVALID_HANDLE_VALUE; }

  private:
    HANDLE handle_;
};

TEST(WritableFile, TruncatesAFileThatOthersHaveOpen) {
    TempDir dir;
    write_file(dir / "f", "old and long");
    // The reader shares reading, writing and deletion, so the write may go ahead.
    OtherProgramsHandle reader(dir / "f", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    ASSERT_TRUE(reader.is_open());
    auto file = open_file_for_write(dir / "f");
    ASSERT_TRUE(file) << file.error().text;
    ASSERT_TRUE(file->write_all("new"));
    ASSERT_TRUE(file->close());
    // Only "new" remains: without truncation the file would read "new and long".
    EXPECT_EQ(read_file(dir / "f"), "new");
}

TEST(RenameReplacing, WhileTheStagingFileIsStillOpen) {
    // The journal's staging file is renamed over the journal before its handle is closed.
    TempDir dir;
    write_file(dir / "journal.json", "{}");
    auto staging = open_file_for_write(dir / "journal.tmp");
    ASSERT_TRUE(staging);
    ASSERT_TRUE(staging->write_all(R"({"a":[true]})"));
    ASSERT_TRUE(staging->flush_to_disk());
    ASSERT_TRUE(rename_replacing(dir / "journal.tmp", dir / "journal.json"));
    // Closing after the rename must still succeed and must not bring back "journal.tmp".
    ASSERT_TRUE(staging->close());
    EXPECT_EQ(read_file(dir / "journal.json"), R"({"a":[true]})");
    EXPECT_FALSE(fs::exists(dir / "journal.tmp"));
}

TEST(RenameReplacing, TargetHeldWithoutDeleteSharingStays) {
    TempDir dir;
    write_file(dir / "new", "new");
    write_file(dir / "old", "old");
    {
        // Without FILE_SHARE_DELETE the target cannot be replaced: the rename fails, not as
        // not-found, and both files keep their content.
        OtherProgramsHandle reader(dir / "old", FILE_SHARE_READ);
        ASSERT_TRUE(reader.is_open());
        auto renamed = rename_replacing(dir / "new", dir / "old");
        ASSERT_FALSE(renamed);
        EXPECT_FALSE(renamed.error().not_found);
        EXPECT_EQ(read_file(dir / "old"), "old");
        EXPECT_EQ(read_file(dir / "new"), "new");
    }
    // Once the handle is closed, the same rename succeeds.
    EXPECT_TRUE(rename_replacing(dir / "new", dir / "old"));
}

TEST(FileOperations, ErrorCodes) {
    TempDir dir;
    fs::create_directory(dir / "folder");
    // Both lambdas reduce a result to OsStatus, so every call's error fits one table.
    const auto open = [](const fs::path& path) {
        auto file = open_file_for_write(path);
        return file ? OsStatus() : std::unexpected(file.error());
    };
    const auto read = [](const fs::path& path) {
        auto content = read_file_up_to(path, 1024);
        return content ? OsStatus() : std::unexpected(content.error());
    };
    struct Case {
        const char* name;
        OsStatus result;
        DWORD code;
        bool not_found;
    };
    const Case cases[] = {
        {"open a folder", open(dir / "folder"), ERROR_ACCESS_DENIED, false},
        {"open in a missing folder", open(dir / "no" / "file"), ERROR_PATH_NOT_FOUND, true},
        {"read a missing file", read(dir / "missing"), ERROR_FILE_NOT_FOUND, true},
        {"read in a missing folder", read(dir / "no" / "journal.json"), ERROR_PATH_NOT_FOUND, true},
        {"read a folder", read(dir / "folder"), ERROR_ACCESS_DENIED, false},
        {"delete a folder", delete_file(dir / "folder"), ERROR_ACCESS_DENIED, false},
        {"delete a missing file", delete_file(dir / "missing"), ERROR_FILE_NOT_FOUND, true},
        {"rename a missing file", rename_replacing(dir / "missing", dir / "other"),
         ERROR_FILE_NOT_FOUND, true},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(c.result) << c.name;
        EXPECT_EQ(c.result.error().code, static_cast<int>(c.code)) << c.name;
        EXPECT_EQ(c.result.error().not_found, c.not_found) << c.name;
    }
    // The failed calls changed nothing: the folder is still there, and opening in "no" did not
    // create it.
    EXPECT_TRUE(fs::is_directory(dir / "folder"));
    EXPECT_FALSE(fs::exists(dir / "no"));
}

TEST(HeldFile, NotDeletedWithoutDeleteSharing) {
    TempDir dir;
    write_file(dir / "held.ttf", "x");
    {
        OtherProgramsHandle reader(dir / "held.ttf", FILE_SHARE_READ);
        ASSERT_TRUE(reader.is_open());
        // Delete fails with ERROR_SHARING_VIOLATION and the file stays; after the scope the same
        // delete succeeds.
        auto held = delete_file(dir / "held.ttf");
        ASSERT_FALSE(held);
        EXPECT_EQ(held.error().code, ERROR_SHARING_VIOLATION);
        EXPECT_FALSE(held.error().not_found);
        EXPECT_TRUE(fs::exists(dir / "held.ttf"));
    }
    EXPECT_TRUE(delete_file(dir / "held.ttf"));
}

TEST(Files, NamesOutsideTheAnsiCodePage) {
    // A user's folder may be named in any script; every call takes the wide path.
    TempDir dir;
    // Folder names built from UTF-8, one of them with a space, two levels deep, made by
    // create_folders in one call.
    const fs::path folder = dir.path() / path_from_utf8("字體 ü") / path_from_utf8("ŝtore");
    ASSERT_TRUE(create_folders(folder));
    EXPECT_TRUE(fs::is_directory(folder));
    const fs::path file = folder / path_from_utf8("日本.tmp");
    auto written = open_file_for_write(file);
    ASSERT_TRUE(written) << written.error().text;
    ASSERT_TRUE(written->write_all("content"));
    ASSERT_TRUE(written->close());
    // A freshly written regular file is not a symbolic link.
    EXPECT_FALSE(is_symbolic_link(file));
    const fs::path renamed = folder / path_from_utf8("日本.json");
    ASSERT_TRUE(rename_replacing(file, renamed));
    // With a limit of 1024, read_file_up_to reads all seven bytes under the new name.
    EXPECT_EQ(read_file_up_to(renamed, 1024).value(), "content");
    EXPECT_TRUE(delete_file(renamed));
    EXPECT_FALSE(fs::exists(renamed));
}

TEST(WritableFile, DoesNotFollowALink) {
    // Creating links may need rights the test run lacks; the helper says why, and the test is
    // skipped.
    if (const char* why = vakr::testing::links_unavailable())
        GTEST_SKIP() << why;
    TempDir dir;
    write_file(dir / "target", "keep");
    ASSERT_TRUE(vakr::testing::make_symbolic_link(dir / "target", dir / "link"));
    auto file = open_file_for_write(dir / "link");
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().code, 681);  // ERROR_STOPPED_ON_SYMLINK
    // The refusal left the link's target untouched.
    EXPECT_EQ(read_file(dir / "target"), "keep");
}

}  // namespace
}  // namespace vakr::platform
