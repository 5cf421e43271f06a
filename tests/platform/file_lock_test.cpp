/*
 * Checks LockFile across handles and processes: while one handle holds the lock, a second handle
 * and a child process are both refused, and the lock ends only when the holding handle is
 * destroyed. child_lock runs the child program's lock job on the path and returns its exit code,
 * compared with the constants below.
 */
#include "platform/file_lock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "platform/support/child_process.h"
#include "support/arguments.h"
#include "support/temp_dir.h"

namespace vakr::platform {
namespace {

using testing::child_lock;
using vakr::testing::TempDir;
using vakr::testing::utf8_of;

// The child's exit codes.
constexpr int kLocked = 0;
constexpr int kHeld = 3;

TEST(LockFile, SecondHandleIsRefusedUntilTheFirstCloses) {
    TempDir dir;
    const auto path = dir / "manager.lock";
    // Holding the handle in an optional lets reset() destroy it partway through the test.
    std::optional<LockFile> first = LockFile::open(path).value();
    ASSERT_TRUE(first->try_lock_exclusive());

    auto second = LockFile::open(path);
    ASSERT_TRUE(second);  // opening is fine, locking is not
    // The refusal holds within this process too, not only against the child.
    EXPECT_FALSE(second->try_lock_exclusive());
    EXPECT_EQ(child_lock(utf8_of(path)), kHeld);

    // Destroying the holder releases the lock; the child takes it and exits, which frees it again,
    // so the second handle can then take it.
    first.reset();
    EXPECT_EQ(child_lock(utf8_of(path)), kLocked);
    EXPECT_TRUE(second->try_lock_exclusive());
}

TEST(LockFile, ClosingAnotherHandleKeepsTheLock) {
    TempDir dir;
    const auto path = dir / "manager.lock";
    auto held = LockFile::open(path).value();
    ASSERT_TRUE(held.try_lock_exclusive());
    {
        // Opening and closing another handle to the same file must not drop the lock still held
        // through held.
        std::ifstream other(path);
        ASSERT_TRUE(other.is_open());
    }
    EXPECT_EQ(child_lock(utf8_of(path)), kHeld);
    EXPECT_FALSE(LockFile::open(path)->try_lock_exclusive());
}

TEST(LockFile, MovedHandleKeepsTheLock) {
    TempDir dir;
    const auto path = dir / "manager.lock";
    auto first = LockFile::open(path).value();
    ASSERT_TRUE(first.try_lock_exclusive());
    // The lock moves with the handle: the moved-from first no longer releases it, and the lock
    // lasts until moved is destroyed.
    std::optional<LockFile> moved(std::move(first));
    EXPECT_EQ(child_lock(utf8_of(path)), kHeld);
    moved.reset();
    EXPECT_EQ(child_lock(utf8_of(path)), kLocked);
}

TEST(LockFile, ProgramsStartedMeanwhileDoNotKeepIt) {
    // A program started while the lock is held (the browser) may outlive this process; if it
    // inherited the handle, the lock would stay with it.
    TempDir dir;
    const auto path = dir / "manager.lock";
    std::optional<LockFile> held = LockFile::open(path).value();
    ASSERT_TRUE(held->try_lock_exclusive());
    const auto gate = dir / "gate";
    const auto finished = dir / "finished";
    // The detached child waits on a gate file, so it is still running when the lock is released
    // below.
    ASSERT_TRUE(
        start_detached(VAKR_PLATFORM_CHILD, {"wait-for", utf8_of(gate), utf8_of(finished)}));

    held.reset();
    // Had the child inherited the handle, the lock would still be held here.
    EXPECT_EQ(child_lock(utf8_of(path)), kLocked);

    vakr::testing::write_file(gate, "");
    // Polls up to 500 times at 20 ms, about ten seconds, for the child to write its marker once
    // the gate exists.
    for (int i = 0; i < 500 && !std::filesystem::exists(finished); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(std::filesystem::exists(finished)) << "the waiting program never ended";
}

TEST(LockFile, OpenCreatesWithoutTruncating) {
    TempDir dir;
    const auto path = dir / "manager.lock";
    vakr::testing::write_file(path, "keep");
    { auto lock = LockFile::open(path).value(); }
    EXPECT_EQ(vakr::testing::read_file(path), "keep");
    // A missing parent folder is not created, so the open fails with not_found.
    auto missing_folder = LockFile::open(dir / "no" / "manager.lock");
    ASSERT_FALSE(missing_folder);
    EXPECT_TRUE(missing_folder.error().not_found);
}

}  // namespace
}  // namespace vakr::platform
