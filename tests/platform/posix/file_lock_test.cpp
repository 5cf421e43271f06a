/*
 * Checks on Linux that the descriptor behind a held LockFile has FD_CLOEXEC, found by reading each
 * /proc/self/fd link and matching its target to the lock's path.
 */
#include "platform/file_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "support/temp_dir.h"

namespace vakr::platform {
namespace {

using vakr::testing::TempDir;

TEST(LockFile, NotInheritedByExec) {
    TempDir dir;
    const auto path = dir / "manager.lock";
    auto held = LockFile::open(path).value();
    ASSERT_TRUE(held.try_lock_exclusive());
    // The handle is close-on-exec, so a launched program cannot keep the lock alive.
    bool found_cloexec = false;
    // Descriptors 3 to 255 are scanned, past the standard streams; a failed readlink means no
    // descriptor at that number.
    for (int fd = 3; fd < 256; ++fd) {
        char link[64];
        char target[4096];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        const ssize_t n = ::readlink(link, target, sizeof target - 1);
        if (n <= 0)
            continue;
        // readlink writes no terminating NUL, so one is put after the n bytes.
        target[n] = '\0';
        if (path == target) {
            found_cloexec = (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0;
        }
    }
    EXPECT_TRUE(found_cloexec);
}

}  // namespace
}  // namespace vakr::platform
