/*
 * Reports which families the session has by asking GDI to enumerate fonts under each face name on
 * the screen's device context. The callback sets a flag and returns 0, which stops the enumeration
 * at the first match.
 */
#include <windows.h>

#include "integration/support/session_fonts.h"

namespace vakr::testing {

struct SessionFonts::Impl {};

SessionFonts::SessionFonts() = default;
SessionFonts::~SessionFonts() = default;

namespace {

int CALLBACK on_family(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
    *reinterpret_cast<bool*>(found) = true;
    return 0;
}

bool has_family(const std::u16string& family) {
    LOGFONTW wanted{};
    wanted.lfCharSet = DEFAULT_CHARSET;
    // A name of LF_FACESIZE characters or more leaves no room for the terminator that the zeroed
    // struct supplies, so it counts as absent.
    if (family.size() >= LF_FACESIZE)
        return false;
    family.copy(reinterpret_cast<char16_t*>(wanted.lfFaceName), family.size());
    bool found = false;
    HDC screen = GetDC(nullptr);
    EnumFontFamiliesExW(screen, &wanted, on_family, reinterpret_cast<LPARAM>(&found), 0);
    ReleaseDC(nullptr, screen);
    return found;
}

}  // namespace

std::vector<std::u16string> SessionFonts::shown(const std::vector<std::u16string>& families) const {
    std::vector<std::u16string> out;
    for (const auto& family : families) {
        if (has_family(family))
            out.push_back(family);
    }
    return out;
}

}  // namespace vakr::testing
