/*
 * Wraps each file-changing native call and reports it to one process-wide observer, only after it
 * succeeded. A close is the exception: it is reported before the handle is released. WritableFile
 * owns one handle; a move hands it over and leaves kNoFile behind, so exactly one object closes
 * it.
 */
#include "platform/file.h"

#include <atomic>
#include <utility>

#include "platform/file_change_observer.h"
#include "platform/file_lock.h"
#include "platform/native_file.h"

// Every operation of this layer that changes a file is made here from the system's bare call
// (posix/ or win32/) and reported to the observer, once for both systems.
namespace vakr::platform {
namespace {

// Atomic, so a test can set or clear the observer while other threads report; null means nothing
// is reported.
std::atomic<FileChangeObserver*> current_observer{nullptr};

void report(const FileChange& change) {
    // Loaded once, so the pointer tested is the pointer called.
    if (FileChangeObserver* observer = current_observer.load())
        observer->changed(change);
}

// Passes `status` on, reporting `change` when it succeeded.
OsStatus reported(OsStatus status, const FileChange& change) {
    // A failed call is not reported, so the record holds only changes that took place.
    if (status)
        report(change);
    return status;
}

}  // namespace

void observe_file_changes(FileChangeObserver* observer) {
    current_observer.store(observer);
}

WritableFile::WritableFile(WritableFile&& other) noexcept
    : handle_(std::exchange(other.handle_, kNoFile)) {}

WritableFile& WritableFile::operator=(WritableFile&& other) noexcept {
    // A self-move does nothing. Otherwise the old handle is closed first, with its error dropped.
    if (this != &other) {
        (void)close();
        handle_ = std::exchange(other.handle_, kNoFile);
    }
    return *this;
}

WritableFile::~WritableFile() {
    (void)close();
}

OsStatus WritableFile::write_all(std::string_view bytes) {
    // The view points into the caller's bytes and lives only for the call, so an observer has to
    // copy it.
    return reported(native::write_all(handle_, bytes),
                    {.kind = FileChange::Kind::written, .file = handle_, .bytes = bytes});
}

OsStatus WritableFile::flush_to_disk() {
    return reported(native::flush_to_disk(handle_),
                    {.kind = FileChange::Kind::flushed, .file = handle_});
}

OsStatus WritableFile::close() {
    if (handle_ == kNoFile)
        return {};
    // Exchanged first, so even a failing close leaves the object closed and a second close does
    // nothing.
    const NativeFile file = std::exchange(handle_, kNoFile);
    // Before the call: once closed, the system may hand the same number to another open.
    report({.kind = FileChange::Kind::closed, .file = file});
    return native::close(file);
}

OsResult<WritableFile> open_file_for_write(const std::filesystem::path& path) {
    auto file = native::open_for_write(path);
    if (!file)
        return std::unexpected(file.error());
    report({.kind = FileChange::Kind::opened, .path = path, .file = *file});
    return WritableFile(*file);
}

OsStatus rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    return reported(native::rename_replacing(from, to),
                    {.kind = FileChange::Kind::renamed, .path = from, .to = to});
}

OsStatus create_folders(const std::filesystem::path& path) {
    return reported(native::create_folders(path),
                    {.kind = FileChange::Kind::folders_created, .path = path});
}

OsStatus delete_file(const std::filesystem::path& path) {
    return reported(native::delete_file(path), {.kind = FileChange::Kind::deleted, .path = path});
}

OsResult<LockFile> LockFile::open(const std::filesystem::path& path) {
    auto file = native::open_lock_file(path);
    if (!file)
        return std::unexpected(file.error());
    // Reported as lock_opened so that the replay does not truncate the file.
    report({.kind = FileChange::Kind::lock_opened, .path = path, .file = *file});
    return LockFile(*file);
}

}  // namespace vakr::platform
