#include "platform/file_lock.h"

#include <windows.h>

#include <utility>

#include "platform/native_file.h"
#include "platform/win32/open_file.h"

namespace vakr::platform {
namespace {

void close_handle(NativeFile file) {
    if (file != kNoFile)
        CloseHandle(reinterpret_cast<HANDLE>(file));
}

}  // namespace

OsResult<NativeFile> native::open_lock_file(const std::filesystem::path& path) {
    // Not inheritable: a started program cannot keep the lock alive after we end.
    return win32::open_without_following(path, GENERIC_READ | GENERIC_WRITE);
}

LockFile::LockFile(LockFile&& other) noexcept : handle_(std::exchange(other.handle_, kNoFile)) {}

LockFile& LockFile::operator=(LockFile&& other) noexcept {
    if (this != &other) {
        close_handle(handle_);
        handle_ = std::exchange(other.handle_, kNoFile);
    }
    return *this;
}

LockFile::~LockFile() {
    close_handle(handle_);
}

OsStatus LockFile::try_lock_exclusive() {
    if (handle_ == kNoFile)
        return std::unexpected(os_error(ERROR_INVALID_HANDLE));
    // The whole range, exclusive, failing at once: the lock belongs to this handle, so a second
    // handle conflicts in this process as in any other, and closing this one releases it.
    OVERLAPPED from_start{};
    if (!LockFileEx(reinterpret_cast<HANDLE>(handle_),
                    LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 0xFFFFFFFF, 0xFFFFFFFF,
                    &from_start)) {
        return std::unexpected(last_os_error());
    }
    return {};
}

}  // namespace vakr::platform
