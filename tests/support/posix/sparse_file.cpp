/*
 * Creates or empties the file, then extends it to `size` with ftruncate, which writes no data into
 * the new range. Returns true only when both the extension and the close succeed.
 */
#include "support/sparse_file.h"

#include <fcntl.h>
#include <unistd.h>

namespace vakr::testing {

bool make_sparse_file(const std::filesystem::path& path, std::uintmax_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool grown = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
    return ::close(fd) == 0 && grown;
}

}  // namespace vakr::testing
