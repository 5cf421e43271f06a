#pragma once
// An exclusive, non-blocking lock on a file, held for as long as the handle lives.

#include <filesystem>

#include "platform/native_handle.h"
#include "platform/os_error.h"

namespace vakr::platform {

// The lock is per open handle: a second handle on the same file conflicts with the first, in
// the same process as in any other, and closing an unrelated handle never drops it.
class LockFile {
  public:
    // Opens (creating, never truncating) the file for reading and writing; does not lock yet.
    static OsResult<LockFile> open(const std::filesystem::path& path);

    LockFile(LockFile&& other) noexcept;
    LockFile& operator=(LockFile&& other) noexcept;
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;
    ~LockFile();  // closes the handle, which releases the lock

    // Takes the exclusive lock or fails at once when anyone else holds it.
    OsStatus try_lock_exclusive();

  private:
    explicit LockFile(NativeFile file) : handle_(file) {}
    NativeFile handle_ = kNoFile;
};

}  // namespace vakr::platform
