#include "platform/file.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ(on_folder.error().code, EISDIR);
    auto missing_parent = open_file_for_write(dir / "no" / "file");
    ASSERT_FALSE(missing_parent);
    EXPECT_TRUE(missing_parent.error().not_found);
}

}  // namespace
}  // namespace vakr::platform
