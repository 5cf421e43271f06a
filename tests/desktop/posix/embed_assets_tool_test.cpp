// The build-time tool, which runs on the build machine: it refuses a folder without a page and
// writes every file of one with its type.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

// Passed to posix_spawn so that the tool runs with this test process's own environment.
extern char** environ;

namespace vakr::desktop {
namespace {

namespace fs = std::filesystem;

// Builds a null-terminated argv with the tool's path first, spawns it with stdout and stderr sent
// to /dev/null, and waits for it. It returns the tool's exit code, or -1 when the spawn fails or
// the tool ends without exiting normally.
int run_tool(const std::vector<std::string>& arguments) {
    std::vector<std::string> args = {VAKR_EMBED_ASSETS_TOOL};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    // An end by signal maps to -1, so it never matches the expected codes 0, 1 or 2.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A folder holding only assets, a missing folder and no arguments at all are each refused. Only
// the first two return 1; the missing arguments return 2.
TEST(EmbedAssets, ToolRefusesAFolderWithoutAPageAndWritesNothing) {
    vakr::testing::TempDir dir;
    fs::create_directories(dir / "dist" / "assets");
    vakr::testing::write_file(dir / "dist" / "assets" / "a.js", "1");
    const fs::path out = dir / "out.cpp";
    EXPECT_EQ(run_tool({(dir / "dist").string(), out.string()}), 1);
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(run_tool({(dir / "missing").string(), out.string()}), 1);
    EXPECT_EQ(run_tool({}), 2);
}

TEST(EmbedAssets, ToolWritesEveryFileWithItsType) {
    vakr::testing::TempDir dir;
    fs::create_directories(dir / "dist" / "demo");
    vakr::testing::write_file(dir / "dist" / "index.html", "<!DOCTYPE html><p>x</p>");
    vakr::testing::write_file(dir / "dist" / "demo" / "manifest.json", "[]");
    vakr::testing::write_file(dir / "dist" / "demo" / "LICENSE", "plain words");
    vakr::testing::write_file(dir / "dist" / "blob", std::string("\x00\xff\x10", 3));
    vakr::testing::write_file(dir / "dist" / "empty.txt", "");
    const fs::path out = dir / "out.cpp";
    // This is an ASSERT so that read_file never runs on output that was never written.
    ASSERT_EQ(run_tool({(dir / "dist").string(), out.string()}), 0);
    const std::string source = vakr::testing::read_file(out);
    // Each entry starts with its path relative to the folder, with a leading slash, and then its
    // type. LICENSE, holding readable text, and blob, holding bytes 0, 255 and 16, have no
    // extension but are expected to get different types.
    for (const char* expected : {R"({"/index.html", "text/html; charset=utf-8", {asset_)",
                                 R"({"/demo/manifest.json", "application/json", {asset_)",
                                 R"({"/demo/LICENSE", "text/plain; charset=utf-8", {asset_)",
                                 R"({"/blob", "application/octet-stream", {asset_)"}) {
        EXPECT_NE(source.find(expected), std::string::npos) << expected;
    }
    // blob is the only three-byte file, so this also expects its array to be asset_0.
    EXPECT_NE(source.find("sizeof asset_0}, 3}"), std::string::npos) << "decoded size of /blob";
    // An empty file still gets a stream with the table's 22-bit window, not the library's
    // smallest one.
    EXPECT_NE(
        source.find(R"({"/empty.txt", "text/plain; charset=utf-8", {asset_3, sizeof asset_3}, 0})"),
        std::string::npos);
    // The empty file's array must hold exactly one byte. On failure, the first 2000 characters of
    // the output are printed.
    EXPECT_NE(source.find("const unsigned char asset_3[] = {\n    59,\n};"), std::string::npos)
        << source.substr(0, 2000);
}

}  // namespace
}  // namespace vakr::desktop
