#pragma once
// The error of a failed operating-system call, with the text a user is shown.

#include <expected>
#include <string>

namespace vakr::platform {

struct OsError {
    int code = 0;            // errno on POSIX, GetLastError() on Windows
    bool not_found = false;  // the file or one of its folders does not exist
    std::string text;        // "<system message> (os error N)"
};

template <class T>
using OsResult = std::expected<T, OsError>;
using OsStatus = std::expected<void, OsError>;

// The system's message for `code`, without trailing white space, then " (os error N)".
std::string os_error_text(int code);

// An OsError for `code` (not_found is set for the codes that mean a missing path).
OsError os_error(int code);

// An OsError for the calling thread's last error (errno; GetLastError() on Windows).
OsError last_os_error();

}  // namespace vakr::platform
