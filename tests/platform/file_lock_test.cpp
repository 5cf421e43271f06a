#include "platform/file_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>

#include "support/temp_dir.h"

namespace vakr::platform {
namespace {

using vakr::testing::TempDir;

// Tries the lock from a forked child; true when the child got it.
bool child_can_lock(const std::filesystem::path& path) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        auto lock = LockFile::open(path);
        ::_exit(lock && lock->try_lock_exclusive() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(LockFile, SecondHandleIsRefusedUntilTheFirstCloses) {
    TempDir dir;
    const auto path = dir / "manager.lock";
    std::optional<LockFile> first = LockFile::open(path).value();
    ASSERT_TRUE(first->try_lock_exclusive());

    auto second = LockFile::open(path);
    ASSERT_TRUE(second);  // opening is fine, locking is not
    EXPECT_FALSE(second->try_lock_exclusive());
    EXPECT_FALSE(child_can_lock(path));

    first.reset();
    EXPECT_TRUE(child_can_lock(path));
    EXPECT_TRUE(second->try_lock_exclusive());
}

TEST(LockFile, ClosingAnotherDescriptorKeepsTheLock) {
    TempDir dir;
    const auto path = dir / "manager.lock";
    auto held = LockFile::open(path).value();
    ASSERT_TRUE(held.try_lock_exclusive());
    const int other = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(other, 0);
    ::close(other);
    EXPECT_FALSE(child_can_lock(path));
    EXPECT_FALSE(LockFile::open(path)->try_lock_exclusive());
}

TEST(LockFile, MovedHandleKeepsTheLock) {
    TempDir dir;
    const auto path = dir / "manager.lock";
    auto first = LockFile::open(path).value();
    ASSERT_TRUE(first.try_lock_exclusive());
    std::optional<LockFile> moved(std::move(first));
    EXPECT_FALSE(child_can_lock(path));
    moved.reset();
    EXPECT_TRUE(child_can_lock(path));
}

TEST(LockFile, NotInheritedByExec) {
    TempDir dir;
    const auto path = dir / "manager.lock";
    auto held = LockFile::open(path).value();
    ASSERT_TRUE(held.try_lock_exclusive());
    // The handle is close-on-exec, so a launched program cannot keep the lock alive.
    bool found_cloexec = false;
    for (int fd = 3; fd < 256; ++fd) {
        char link[64];
        char target[4096];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        const ssize_t n = ::readlink(link, target, sizeof target - 1);
        if (n <= 0)
            continue;
        target[n] = '\0';
        if (path == target) {
            found_cloexec = (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0;
        }
    }
    EXPECT_TRUE(found_cloexec);
}

TEST(LockFile, OpenCreatesWithoutTruncating) {
    TempDir dir;
    const auto path = dir / "manager.lock";
    vakr::testing::write_file(path, "keep");
    { auto lock = LockFile::open(path).value(); }
    EXPECT_EQ(vakr::testing::read_file(path), "keep");
    auto missing_folder = LockFile::open(dir / "no" / "manager.lock");
    ASSERT_FALSE(missing_folder);
    EXPECT_TRUE(missing_folder.error().not_found);
}

}  // namespace
}  // namespace vakr::platform
