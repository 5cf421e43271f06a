/*
 * Checks the platform file helpers on real files in a temporary folder: writing through a
 * WritableFile, bounded reads, renames that replace, folder creation, deletion and the symbolic
 * link test. Failures come back as errors whose not_found flag tells a missing path from other
 * causes.
 */
#include "platform/file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/links.h"
#include "support/sparse_file.h"
#include "support/temp_dir.h"

namespace vakr::platform {
namespace {

namespace fs = std::filesystem;
using vakr::testing::read_file;
using vakr::testing::TempDir;
using vakr::testing::write_file;

TEST(WritableFile, CreatesThenTruncates) {
    TempDir dir;
    const fs::path path = dir / "a.bin";
    // Each round is shorter than the one before, so an open that did not truncate would leave old
    // bytes behind; the last round holds NUL bytes.
    for (const std::string& content :
         {std::string("first, longer content"), std::string("x"), std::string("\0\1\2", 3)}) {
        auto file = open_file_for_write(path);
        ASSERT_TRUE(file) << file.error().text;
        ASSERT_TRUE(file->write_all(content));
        ASSERT_TRUE(file->flush_to_disk());
        // Close succeeds and leaves the handle no longer open.
        ASSERT_TRUE(file->close());
        EXPECT_FALSE(file->is_open());
        EXPECT_EQ(read_file(path), content);
    }
}

TEST(WritableFile, LargeWriteIsWhole) {
    TempDir dir;
    // Five MiB plus 7 bytes with one byte changed, so a write split into pieces that lost or
    // repeated a piece would not match.
    std::string content(5 * 1024 * 1024 + 7, 'q');
    content[12345] = 'z';
    auto file = open_file_for_write(dir / "big");
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write_all(content));
    ASSERT_TRUE(file->close());
    auto back = read_file_up_to(dir / "big", content.size());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, content);
}

TEST(WritableFile, ClosedHandleRefusesWork) {
    TempDir dir;
    auto file = open_file_for_write(dir / "f");
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->close());
    EXPECT_TRUE(file->close());  // a second close does nothing
    // Once closed, write_all and flush_to_disk both fail.
    EXPECT_FALSE(file->write_all("x"));
    EXPECT_FALSE(file->flush_to_disk());
}

TEST(WritableFile, OpenErrors) {
    TempDir dir;
    fs::create_directory(dir / "folder");
    // A folder at the path is an error other than not_found, and the folder is left in place.
    auto on_folder = open_file_for_write(dir / "folder");
    ASSERT_FALSE(on_folder);
    EXPECT_FALSE(on_folder.error().not_found);
    EXPECT_TRUE(fs::is_directory(dir / "folder"));
    // The missing parent is reported as not_found and is not created.
    auto missing_parent = open_file_for_write(dir / "no" / "file");
    ASSERT_FALSE(missing_parent);
    EXPECT_TRUE(missing_parent.error().not_found);
    EXPECT_FALSE(fs::exists(dir / "no"));
}

TEST(ReadFileUpTo, ContentMissingAndOtherErrors) {
    TempDir dir;
    // The CR LF must come back as written, so the read does no line-end translation.
    write_file(dir / "f", "hello\r\n");
    auto read = read_file_up_to(dir / "f", 100);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, "hello\r\n");

    auto empty_name = dir / "empty";
    write_file(empty_name, "");
    // An empty file reads as an empty string, not an error.
    EXPECT_EQ(read_file_up_to(empty_name, 100).value(), "");

    auto missing = read_file_up_to(dir / "missing", 100);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().not_found);
    // The message ends with the system's code for a missing file, 2 on both POSIX and Windows.
    EXPECT_NE(missing.error().text.find("(os error 2)"), std::string::npos);

    fs::create_directory(dir / "folder");
    auto folder = read_file_up_to(dir / "folder", 100);
    ASSERT_FALSE(folder);
    EXPECT_FALSE(folder.error().not_found);
}

TEST(ReadFileUpTo, StopsOneBytePastTheLimit) {
    TempDir dir;
    // Longer than one read of the implementation, so the limit holds across reads too.
    std::string content(200'000, 'a');
    // Every 997th byte differs, so a read that skipped or repeated a block would not match.
    for (std::size_t i = 0; i < content.size(); i += 997)
        content[i] = static_cast<char>('b' + i % 20);
    write_file(dir / "f", content);
    struct Case {
        std::size_t limit;
        std::size_t expected;
    };
    // The read returns at most limit plus one bytes, so a caller can tell a file over the limit
    // from one exactly at it: limit 0 gives 1 byte, 199999 gives all 200000, and limits at or
    // above the size give the file as it is.
    const Case cases[] = {
        {0, 1},
        {1, 2},
        {65'535, 65'536},
        {65'536, 65'537},
        {199'999, 200'000},
        {200'000, 200'000},
        {300'000, 200'000},
    };
    for (const auto& c : cases) {
        auto read = read_file_up_to(dir / "f", c.limit);
        ASSERT_TRUE(read) << c.limit;
        EXPECT_EQ(*read, content.substr(0, c.expected)) << c.limit;
    }
}

TEST(ReadFileUpTo, AHugeSparseFileCostsOnlyTheLimit) {
    TempDir dir;
    const fs::path huge = dir / "huge";
    ASSERT_TRUE(vakr::testing::make_sparse_file(huge, vakr::testing::kOneTebibyte));
    auto read = read_file_up_to(huge, 100'000);
    ASSERT_TRUE(read) << read.error().text;
    // One tebibyte of holes read with limit 100000 yields 100001 zero bytes.
    EXPECT_EQ(*read, std::string(100'001, '\0'));
    EXPECT_EQ(fs::file_size(huge), vakr::testing::kOneTebibyte);
}

TEST(RenameReplacing, ReplacesAnExistingFile) {
    TempDir dir;
    write_file(dir / "new", "new");
    write_file(dir / "old", "old");
    // The source's content replaces the target, and the source name is gone.
    ASSERT_TRUE(rename_replacing(dir / "new", dir / "old"));
    EXPECT_EQ(read_file(dir / "old"), "new");
    EXPECT_FALSE(fs::exists(dir / "new"));
    // A second rename finds no source and fails with not_found.
    auto missing = rename_replacing(dir / "new", dir / "old");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().not_found);
}

TEST(CreateFolders, NestedAndExisting) {
    TempDir dir;
    const fs::path deep = dir / "a" / "b" / "c";
    ASSERT_TRUE(create_folders(deep));
    EXPECT_TRUE(fs::is_directory(deep));
    // Creating folders that already exist succeeds again.
    EXPECT_TRUE(create_folders(deep));
    write_file(dir / "file", "");
    // A file in the middle of the path makes creation fail.
    EXPECT_FALSE(create_folders(dir / "file" / "sub"));
}

TEST(DeleteFile, FileMissingAndFolder) {
    TempDir dir;
    write_file(dir / "f", "x");
    ASSERT_TRUE(delete_file(dir / "f"));
    EXPECT_FALSE(fs::exists(dir / "f"));
    // Deleting a missing file fails with not_found; a folder is refused with another error and
    // stays.
    auto missing = delete_file(dir / "f");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().not_found);
    fs::create_directory(dir / "folder");
    auto folder = delete_file(dir / "folder");
    ASSERT_FALSE(folder);
    EXPECT_FALSE(folder.error().not_found);
    EXPECT_TRUE(fs::is_directory(dir / "folder"));
}

TEST(IsSymbolicLink, LooksAtThePathItself) {
    TempDir dir;
    write_file(dir / "file", "x");
    fs::create_directory(dir / "folder");
    for (const char* name : {"file", "folder", "missing"}) {
        // Plain files, folders and missing paths are not links, nor is a path below a missing
        // folder.
        EXPECT_FALSE(is_symbolic_link(dir / name)) << name;
    }
    EXPECT_FALSE(is_symbolic_link(dir / "missing" / "below"));

    // When links cannot be made here, links_unavailable gives the reason and the link half of the
    // test is skipped.
    if (const char* why = vakr::testing::links_unavailable())
        GTEST_SKIP() << why;
    using vakr::testing::make_symbolic_link;
    ASSERT_TRUE(make_symbolic_link(dir / "file", dir / "file-link"));
    ASSERT_TRUE(make_symbolic_link(dir / "folder", dir / "folder-link", true));
    // A dangling link must still count, so the check looks at the path itself and does not follow
    // it.
    ASSERT_TRUE(make_symbolic_link(dir / "nowhere", dir / "dangling"));
    for (const char* name : {"file-link", "folder-link", "dangling"}) {
        EXPECT_TRUE(is_symbolic_link(dir / name)) << name;
    }
    // What a link points to is no link.
    EXPECT_FALSE(is_symbolic_link(dir / "folder-link" / "inside"));
}

}  // namespace
}  // namespace vakr::platform
