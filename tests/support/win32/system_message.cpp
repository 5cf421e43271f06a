/*
 * Reads Windows' own message for an error code as UTF-8 and adds the code in the platform layer's
 * form.
 */
#include "support/win32/system_message.h"

#include <windows.h>

#include "support/arguments.h"

namespace vakr::testing {

std::string system_message(unsigned long code) {
    wchar_t buffer[2048];
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                       buffer, sizeof buffer / sizeof buffer[0], nullptr);
    // FormatMessageW returns length 0 when it fails, so an unknown code gives empty text; system
    // messages end in a line break, which the loop below trims.
    std::wstring text(buffer, length);
    while (!text.empty() && iswspace(text.back()))
        text.pop_back();
    return utf8_of(std::filesystem::path(text));
}

std::string os_error_text_of(unsigned long code) {
    return system_message(code) + " (os error " + std::to_string(code) + ")";
}

}  // namespace vakr::testing
