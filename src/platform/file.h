#pragma once
// Whole-file operations and a write handle, the way the font stores use them.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/native_handle.h"
#include "platform/os_error.h"

namespace vakr::platform {

// An open, writable file. Closed when destroyed; move-only.
class WritableFile {
  public:
    WritableFile() = default;
    explicit WritableFile(NativeFile file) : handle_(file) {}
    WritableFile(WritableFile&& other) noexcept;
    WritableFile& operator=(WritableFile&& other) noexcept;
    WritableFile(const WritableFile&) = delete;
    WritableFile& operator=(const WritableFile&) = delete;
    ~WritableFile();

    bool is_open() const { return handle_ != kNoFile; }

    // Writes every byte (retrying short writes).
    OsStatus write_all(std::string_view bytes);
    // Forces the written data to the disk.
    OsStatus flush_to_disk();
    // Closes the handle; a second close does nothing.
    OsStatus close();

  private:
    NativeFile handle_ = kNoFile;
};

// Opens `path` for writing, creating it when missing and truncating it otherwise. A path that
// is a symbolic link at the moment of opening is not followed: the open fails instead.
OsResult<WritableFile> open_file_for_write(const std::filesystem::path& path);

// Reads the file, but never more than `limit` + 1 bytes: a result longer than `limit` means
// the file is larger, and the rest of it is never read. Nothing is sized from the length the
// file claims, so a huge (or sparse) file costs no more than `limit`. A missing file gives an
// error with `not_found` set.
OsResult<std::string> read_file_up_to(const std::filesystem::path& path, std::size_t limit);

// Renames `from` to `to`, replacing an existing `to` in one step.
OsStatus rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Creates `path` and every missing parent folder; an existing folder is no error.
OsStatus create_folders(const std::filesystem::path& path);

// Makes a folder of this user's reachable by this user alone (mode 0700), whatever an earlier
// version left; a link is not followed. Windows: the folders under the user's local application
// data inherit its per-user access, so there is nothing to do.
OsStatus make_folder_private(const std::filesystem::path& path);

// Deletes a file (never a folder). A missing file gives an error with `not_found` set.
OsStatus delete_file(const std::filesystem::path& path);

// True when the path itself (not what it points to) is a symbolic link or, on Windows, a
// junction or other name-surrogate reparse point. False when it cannot be examined at all.
bool is_symbolic_link(const std::filesystem::path& path);

}  // namespace vakr::platform
