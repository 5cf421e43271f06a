#include "platform/file.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/native_file.h"
#include "platform/win32/link_classifier.h"
#include "platform/win32/open_file.h"

namespace vakr::platform {
namespace {

// Missing from mingw's headers.
constexpr DWORD kErrorStoppedOnSymlink = 681;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE as_handle(NativeFile file) {
    return reinterpret_cast<HANDLE>(file);
}

// What kind of reparse point the open handle is; none when the system cannot say.
win32::ReparseKind reparse_kind_of(HANDLE handle) {
    FILE_ATTRIBUTE_TAG_INFO info{};
    if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof info))
        return win32::ReparseKind::none;
    return win32::reparse_kind(info.FileAttributes, info.ReparseTag);
}

HANDLE create_file(const std::filesystem::path& path, DWORD access, DWORD flags) {
    return CreateFileW(path.c_str(), access, kShareAll, nullptr, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL | flags, nullptr);
}

}  // namespace

namespace win32 {

OsResult<NativeFile> open_without_following(const std::filesystem::path& path,
                                            std::uint32_t access) {
    // Opened as the reparse point itself, so that a link is looked at, not followed.
    HANDLE handle = create_file(path, access, FILE_FLAG_OPEN_REPARSE_POINT);
    if (handle == INVALID_HANDLE_VALUE)
        return std::unexpected(last_os_error());
    switch (reparse_kind_of(handle)) {
        case ReparseKind::none:
            break;
        case ReparseKind::link:
            CloseHandle(handle);
            return std::unexpected(os_error(kErrorStoppedOnSymlink));
        case ReparseKind::other:
            // Its data is reached only through the file system's own handling of the tag.
            CloseHandle(handle);
            handle = create_file(path, access, 0);
            if (handle == INVALID_HANDLE_VALUE)
                return std::unexpected(last_os_error());
            break;
    }
    return reinterpret_cast<NativeFile>(handle);
}

}  // namespace win32

namespace native {

OsStatus write_all(NativeFile file, std::string_view bytes) {
    if (file == kNoFile)
        return std::unexpected(os_error(ERROR_INVALID_HANDLE));
    while (!bytes.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!WriteFile(as_handle(file), bytes.data(), chunk, &written, nullptr))
            return std::unexpected(last_os_error());
        bytes.remove_prefix(written);
    }
    return {};
}

OsStatus flush_to_disk(NativeFile file) {
    if (file == kNoFile)
        return std::unexpected(os_error(ERROR_INVALID_HANDLE));
    if (!FlushFileBuffers(as_handle(file)))
        return std::unexpected(last_os_error());
    return {};
}

OsStatus close(NativeFile file) {
    if (!CloseHandle(as_handle(file)))
        return std::unexpected(last_os_error());
    return {};
}

OsResult<NativeFile> open_for_write(const std::filesystem::path& path) {
    // Truncated only once it is known to be our own file: CREATE_ALWAYS would cut a link's
    // target before the link could be seen.
    auto opened = win32::open_without_following(path, GENERIC_WRITE);
    if (!opened)
        return std::unexpected(opened.error());
    FILE_END_OF_FILE_INFO end{};
    if (!SetFileInformationByHandle(as_handle(*opened), FileEndOfFileInfo, &end, sizeof end)) {
        const OsError error = last_os_error();
        CloseHandle(as_handle(*opened));
        return std::unexpected(error);
    }
    return *opened;
}

OsStatus rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return std::unexpected(last_os_error());
    return {};
}

OsStatus create_folders(const std::filesystem::path& path) {
    // Each missing folder from the outermost in; the system's error codes are kept, so the
    // message is the system's own (std::filesystem would hand back errno values).
    std::vector<std::filesystem::path> missing;
    for (std::filesystem::path folder = path; !folder.empty(); folder = folder.parent_path()) {
        const DWORD attributes = GetFileAttributesW(folder.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES) {
            if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
                return std::unexpected(os_error(ERROR_DIRECTORY));
            break;
        }
        missing.push_back(folder);
        if (folder == folder.parent_path())
            break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (!CreateDirectoryW(it->c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
            return std::unexpected(last_os_error());
    }
    return {};
}

OsStatus delete_file(const std::filesystem::path& path) {
    if (!DeleteFileW(path.c_str()))
        return std::unexpected(last_os_error());
    return {};
}

}  // namespace native

OsResult<std::string> read_file_up_to(const std::filesystem::path& path, std::size_t limit) {
    const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return std::unexpected(last_os_error());
    // One byte past the limit tells a file that is too long from one that just fits.
    const std::size_t wanted = limit == SIZE_MAX ? limit : limit + 1;
    std::string content;
    std::vector<char> buffer(65536);
    while (content.size() < wanted) {
        const auto chunk = static_cast<DWORD>(std::min(buffer.size(), wanted - content.size()));
        DWORD got = 0;
        if (!ReadFile(handle, buffer.data(), chunk, &got, nullptr)) {
            const OsError error = last_os_error();
            CloseHandle(handle);
            return std::unexpected(error);
        }
        if (got == 0)
            break;
        content.append(buffer.data(), got);
    }
    CloseHandle(handle);
    return content;
}

OsStatus make_folder_private(const std::filesystem::path&) {
    return {};
}

bool is_symbolic_link(const std::filesystem::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & win32::kReparsePointAttribute) == 0) {
        return false;
    }
    // The tag is read from the reparse point itself; a path that cannot be opened passes.
    const HANDLE handle =
        CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    const bool link = reparse_kind_of(handle) == win32::ReparseKind::link;
    CloseHandle(handle);
    return link;
}

}  // namespace vakr::platform
