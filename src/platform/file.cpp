#include "platform/file.h"

#include <atomic>
#include <utility>

#include "platform/file_watch.h"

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

namespace {
std::atomic<FileWatcher*> current_watcher{nullptr};
}  // namespace

void watch_file_changes(FileWatcher* watcher) {
    current_watcher.store(watcher);
}

FileWatcher* file_watcher() {
    return current_watcher.load();
}

}  // namespace vakr::platform
