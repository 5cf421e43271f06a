#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/native_file.h"

namespace vakr::platform {

OsResult<NativeFile> native::open_lock_file(const std::filesystem::path& path) {
    int fd;
    // Close-on-exec: a child (the browser launcher) must not keep the lock alive after we end.
    do {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return std::unexpected(last_os_error());
    return fd;
}

LockFile::LockFile(LockFile&& other) noexcept : handle_(std::exchange(other.handle_, kNoFile)) {}

LockFile& LockFile::operator=(LockFile&& other) noexcept {
    if (this != &other) {
        if (handle_ != kNoFile)
            ::close(static_cast<int>(handle_));
        handle_ = std::exchange(other.handle_, kNoFile);
    }
    return *this;
}

LockFile::~LockFile() {
    if (handle_ != kNoFile)
        ::close(static_cast<int>(handle_));
}

OsStatus LockFile::try_lock_exclusive() {
    if (handle_ == kNoFile)
        return std::unexpected(os_error(EBADF));
    // flock, not fcntl: its lock belongs to this open file description, so a second open in
    // this very process conflicts too, and closing some other descriptor cannot drop it.
    int rc;
    do {
        rc = ::flock(static_cast<int>(handle_), LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0)
        return std::unexpected(last_os_error());
    return {};
}

}  // namespace vakr::platform
