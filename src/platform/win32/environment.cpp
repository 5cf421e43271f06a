#include "platform/environment.h"

#include <windows.h>

#include <string>

#include "platform/win32/wide.h"

namespace vakr::platform {

// The C runtime's copy of the environment is in the ANSI code page, which cannot hold every
// computer name; the system's own block is UTF-16.
std::optional<std::string> environment_variable(const char* name) {
    const std::wstring wide_name = win32::widen(name);
    std::wstring value(256, L'\0');
    for (;;) {
        SetLastError(ERROR_SUCCESS);
        const DWORD length = GetEnvironmentVariableW(wide_name.c_str(), value.data(),
                                                     static_cast<DWORD>(value.size()));
        if (length == 0) {
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND)
                return std::nullopt;
            return std::string();
        }
        if (length < value.size()) {
            value.resize(length);
            break;
        }
        value.resize(length);  // the size needed, terminator included
    }
    const int size = static_cast<int>(value.size());
    const int bytes = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, value.data(), size,
                                          nullptr, 0, nullptr, nullptr);
    if (bytes <= 0)
        return std::string("\xFF");  // a lone surrogate: not valid Unicode
    return win32::narrow(value);
}

}  // namespace vakr::platform
