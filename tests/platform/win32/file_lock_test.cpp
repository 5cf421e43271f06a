#include "platform/file_lock.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <optional>

#include "support/temp_dir.h"

namespace vakr::platform {
namespace {

TEST(LockFile, RefusalIsALockViolationAtOnce) {
    // LockFileEx over the whole file, exclusive and failing immediately: a second handle gets
    // ERROR_LOCK_VIOLATION instead of waiting.
    vakr::testing::TempDir dir;
    const auto path = dir / "manager.lock";
    std::optional<LockFile> first = LockFile::open(path).value();
    ASSERT_TRUE(first->try_lock_exclusive());
    auto second = LockFile::open(path).value();
    auto refused = second.try_lock_exclusive();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, ERROR_LOCK_VIOLATION);
    EXPECT_FALSE(refused.error().not_found);
    // The file is shared for reading, writing and deletion all the same: only the lock excludes.
    {
        const HANDLE other = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(other, INVALID_HANDLE_VALUE);
        CloseHandle(other);
    }
    first.reset();
    EXPECT_TRUE(second.try_lock_exclusive());
}

}  // namespace
}  // namespace vakr::platform
