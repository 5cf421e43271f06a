#pragma once
// The file calls of this system, bare: platform/file.cpp makes the layer's file operations from
// them and reports every change they make. Only src/platform/ includes this header.

#include <filesystem>
#include <string_view>

#include "platform/native_handle.h"
#include "platform/os_error.h"

namespace vakr::platform::native {

// Creates or truncates `path` for writing; a link in its place is refused, never followed.
OsResult<NativeFile> open_for_write(const std::filesystem::path& path);
// Creates `path` when missing, never truncates it, for reading and writing; a link is refused.
OsResult<NativeFile> open_lock_file(const std::filesystem::path& path);

OsStatus write_all(NativeFile file, std::string_view bytes);
OsStatus flush_to_disk(NativeFile file);
// The handle is gone afterwards, even when the system reports an error.
OsStatus close(NativeFile file);

OsStatus rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to);
OsStatus create_folders(const std::filesystem::path& path);
OsStatus delete_file(const std::filesystem::path& path);

}  // namespace vakr::platform::native
