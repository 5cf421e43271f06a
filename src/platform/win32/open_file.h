#pragma once
// Opening a file of ours the way O_NOFOLLOW does on Linux: a link in its place is refused, and
// what it points to is never opened, created or truncated.

#include <cstdint>
#include <filesystem>

#include "platform/native_handle.h"
#include "platform/os_error.h"

namespace vakr::platform::win32 {

// Opens `path` with `access` (GENERIC_READ, GENERIC_WRITE), creating it when missing and never
// truncating it, shared for reading, writing and deletion: a file of ours may be renamed over or
// deleted while it is open. The handle is not inherited by child processes. A symbolic link,
// junction or other name surrogate fails with ERROR_STOPPED_ON_SYMLINK; a reparse point that
// holds its own data (a cloud placeholder, a deduplicated file) is opened as the file it is.
OsResult<NativeFile> open_without_following(const std::filesystem::path& path,
                                            std::uint32_t access);

}  // namespace vakr::platform::win32
