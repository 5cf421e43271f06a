#include "support/win32/font_families.h"

#include <windows.h>

#include <cwchar>
#include <string>

#include "support/arguments.h"

namespace vakr::testing {
namespace {

int CALLBACK stop_at_match(const LOGFONTW* font, const TEXTMETRICW*, DWORD, LPARAM wanted) {
    return _wcsicmp(font->lfFaceName, reinterpret_cast<const wchar_t*>(wanted)) == 0 ? 0 : 1;
}

}  // namespace

bool font_family_visible(std::string_view family) {
    const std::wstring wanted = path_from_utf8(family).native();
    LOGFONTW query{};
    query.lfCharSet = DEFAULT_CHARSET;
    wcsncpy(query.lfFaceName, wanted.c_str(), LF_FACESIZE - 1);
    const HDC screen = GetDC(nullptr);
    // The callback ends the enumeration with 0 at the first match, and that is what it returns.
    const int last = EnumFontFamiliesExW(screen, &query, stop_at_match,
                                         reinterpret_cast<LPARAM>(wanted.c_str()), 0);
    ReleaseDC(nullptr, screen);
    return last == 0;
}

}  // namespace vakr::testing
