#pragma once
// UTF-8 and UTF-16 at the Win32 call: the rest of the program speaks UTF-8 only.

#include <string>
#include <string_view>

namespace vakr::platform::win32 {

// Invalid UTF-8 turns into U+FFFD, as the system's own conversion does.
std::wstring widen(std::string_view text);
std::string narrow(std::wstring_view text);

}  // namespace vakr::platform::win32
