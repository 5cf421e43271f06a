/*
 * Carries out this layer's file operations with POSIX calls, turning each failure into an OsError
 * from errno through os_error or last_os_error. Interrupted open, read and write calls are retried
 * instead of failing. Every open is close-on-exec, and the opens for writing and of folders refuse
 * a symbolic link in the last place of the path.
 */
#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <utility>

#include "platform/native_file.h"

namespace vakr::platform {
namespace native {

OsStatus write_all(NativeFile file, std::string_view bytes) {
    if (file == kNoFile)
        return std::unexpected(os_error(EBADF));
    // A write may take fewer bytes than asked, so the loop moves past what was written until every
    // byte is out; EINTR is retried.
    while (!bytes.empty()) {
        const ssize_t written = ::write(static_cast<int>(file), bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(last_os_error());
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

OsStatus flush_to_disk(NativeFile file) {
    if (file == kNoFile)
        return std::unexpected(os_error(EBADF));
    if (::fsync(static_cast<int>(file)) != 0)
        return std::unexpected(last_os_error());
    return {};
}

OsStatus close(NativeFile file) {
    // The descriptor is gone even when close reports an error; never retry it.
    if (::close(static_cast<int>(file)) != 0 && errno != EINTR)
        return std::unexpected(last_os_error());
    return {};
}

OsResult<NativeFile> open_for_write(const std::filesystem::path& path) {
    int fd;
    do {
        // The 0600 mode applies only when the file is created; truncating an existing file keeps
        // its mode and owner.
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return std::unexpected(last_os_error());
    return fd;
}

OsStatus rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    // POSIX rename replaces an existing target in one step, so a reader sees either the old file
    // or the new one.
    if (std::rename(from.c_str(), to.c_str()) != 0)
        return std::unexpected(last_os_error());
    return {};
}

// For this user alone (0700): the store folders would otherwise tell every user of the machine
// which fonts are active.
OsStatus create_folders(const std::filesystem::path& path) {
    std::filesystem::path made;
    // mkdir makes one level only, so each prefix is made in turn (/a, then /a/b); folders already
    // there keep their modes.
    for (const auto& part : path) {
        made /= part;
        if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST)
            return std::unexpected(last_os_error());
    }
    struct stat info {};
    // mkdir also reports EEXIST for a plain file, so this stat makes sure the whole path really is
    // a folder.
    if (::stat(path.c_str(), &info) != 0)
        return std::unexpected(last_os_error());
    if (!S_ISDIR(info.st_mode))
        return std::unexpected(os_error(ENOTDIR));
    return {};
}

OsStatus delete_file(const std::filesystem::path& path) {
    if (::unlink(path.c_str()) != 0)
        return std::unexpected(last_os_error());
    return {};
}

}  // namespace native

OsResult<std::string> read_file_up_to(const std::filesystem::path& path, std::size_t limit) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return std::unexpected(last_os_error());
    // One byte past the limit tells a file that is too long from one that just fits.
    const std::size_t wanted = limit == SIZE_MAX ? limit : limit + 1;
    std::string content;
    char buffer[65536];
    while (content.size() < wanted) {
        const std::size_t chunk = std::min(sizeof buffer, wanted - content.size());
        const ssize_t got = ::read(fd, buffer, chunk);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            const OsError error = last_os_error();
            ::close(fd);
            return std::unexpected(error);
        }
        if (got == 0)
            break;
        content.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return content;
}

OsStatus make_folder_private(const std::filesystem::path& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return std::unexpected(last_os_error());
    struct stat info {};
    OsStatus made;
    // Working on the open descriptor changes the very folder that was checked; the mode is changed
    // only when its permission bits, special bits included, differ from 0700.
    if (::fstat(fd, &info) != 0 || ((info.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0))
        made = std::unexpected(last_os_error());
    ::close(fd);
    return made;
}

bool is_symbolic_link(const std::filesystem::path& path) {
    struct stat info {};
    // A missing path, or any failure of lstat, reads as no link.
    if (::lstat(path.c_str(), &info) != 0)
        return false;
    return S_ISLNK(info.st_mode);
}

}  // namespace vakr::platform
