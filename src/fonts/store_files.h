#pragma once
// The only ways a store file is touched: every path is checked for links first.

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/file.h"
#include "platform/os_error.h"

namespace vakr::fonts {

// Refuses a path that is a symbolic link (or junction); a path that cannot be examined passes.
Status refuse_symlink(const std::filesystem::path& path);

// refuse_symlink, then open for writing (create or truncate).
Result<platform::WritableFile> open_for_write(const std::filesystem::path& path);

// "本機字體儲存失敗：" followed by the error's text.
std::string storage_error(const platform::OsError& error);

// open_for_write, one write of the whole content, flush to disk, close.
Status write_store_file(const std::filesystem::path& path, std::string_view content);

}  // namespace vakr::fonts
