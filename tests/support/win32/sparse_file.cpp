#include "support/sparse_file.h"

#include <windows.h>
#include <winioctl.h>

namespace vakr::testing {

bool make_sparse_file(const std::filesystem::path& path, std::uintmax_t size) {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    // Without the sparse mark NTFS would allocate the whole length. Wine's files are the host's,
    // sparse once their end is moved, whatever this answers.
    DWORD returned = 0;
    (void)DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
    LARGE_INTEGER end{};
    end.QuadPart = static_cast<LONGLONG>(size);
    const bool grown = SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file);
    return CloseHandle(file) && grown;
}

}  // namespace vakr::testing
