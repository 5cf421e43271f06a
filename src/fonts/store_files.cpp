/*
 * Holds the write path for store files. Every open first refuses a symbolic link, and
 * storage_error gives OS errors one user-facing prefix.
 */
#include "fonts/store_files.h"

namespace vakr::fonts {

Status refuse_symlink(const std::filesystem::path& path) {
    if (platform::is_symbolic_link(path))
        return fail("拒絕使用符號連結作為管理檔案");
    return ok();
}

Result<platform::WritableFile> open_for_write(const std::filesystem::path& path) {
    // The refusal message is passed on as it is, without the storage_error prefix.
    if (auto refused = refuse_symlink(path); !refused)
        return std::unexpected(refused.error());
    auto file = platform::open_file_for_write(path);
    if (!file)
        return fail(storage_error(file.error()));
    return std::move(*file);
}

std::string storage_error(const platform::OsError& error) {
    return "本機字體儲存失敗：" + error.text;
}

Status write_store_file(const std::filesystem::path& path, std::string_view content) {
    auto file = open_for_write(path);
    if (!file)
        return std::unexpected(file.error());
    // The content goes out in one write_all call and must be flushed before it counts; either
    // failure returns before close is called.
    if (auto written = file->write_all(content); !written)
        return fail(storage_error(written.error()));
    if (auto flushed = file->flush_to_disk(); !flushed)
        return fail(storage_error(flushed.error()));
    // Flushed means stored: the write and the flush are what can fail the operation.
    (void)file->close();
    return ok();
}

}  // namespace vakr::fonts
