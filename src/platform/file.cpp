#include "platform/file.h"

#include <utility>

// What the write handle does the same on every system; the calls themselves are in posix/ and
// win32/.
namespace vakr::platform {

WritableFile::WritableFile(WritableFile&& other) noexcept
    : handle_(std::exchange(other.handle_, kNoFile)) {}

WritableFile& WritableFile::operator=(WritableFile&& other) noexcept {
    if (this != &other) {
        (void)close();
        handle_ = std::exchange(other.handle_, kNoFile);
    }
    return *this;
}

WritableFile::~WritableFile() {
    (void)close();
}

}  // namespace vakr::platform
