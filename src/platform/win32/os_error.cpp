/*
 * Turns a Windows error code into an OsError that carries the system's own message, trimmed and
 * followed by the code, and a flag that is set for a missing file or a missing path.
 */
#include "platform/os_error.h"

#include <windows.h>

#include <string>

#include "platform/win32/wide.h"

namespace vakr::platform {

std::string os_error_text(int code) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    // A code the system has no message for still gets "Unknown error", followed by its number.
    std::string text =
        length > 0 ? win32::narrow(std::wstring_view(buffer, length)) : "Unknown error";
    if (buffer != nullptr)
        LocalFree(buffer);
    // Trailing spaces and line breaks are cut so that the code suffix follows the message
    // directly.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\r' ||
                             text.back() == '\t')) {
        text.pop_back();
    }
    return text + " (os error " + std::to_string(code) + ")";
}

OsError os_error(int code) {
    return OsError{code, code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND,
                   os_error_text(code)};
}

OsError last_os_error() {
    return os_error(static_cast<int>(GetLastError()));
}

}  // namespace vakr::platform
