// The fonts of the logon session are Windows' own font table: a font added without flags is
// neither private to this process nor hidden, so every application of the user can use it, and
// it stays until it is removed, the user logs off or Windows restarts. Nothing is installed for
// good.

#include <windows.h>

#include <string>

#include "platform/font_registry.h"
#include "platform/win32/wide.h"

namespace vakr::platform {
namespace {

namespace fs = std::filesystem;

class SessionFontRegistry final : public FontRegistry {
  public:
    Status add_font_resource(const fs::path& font_file) override {
        // The path's own UTF-16 text, ending in NUL.
        const std::wstring path = font_file.native();
        if (AddFontResourceExW(path.c_str(), 0, nullptr) == 0)
            return fail("AddFontResourceExW refused " + win32::narrow(path));
        return ok();
    }

    Result<RemoveOutcome> remove_font_resource(const fs::path& font_file) override {
        const std::wstring path = font_file.native();
        if (RemoveFontResourceExW(path.c_str(), 0, nullptr) == 0)
            return fail("RemoveFontResourceExW refused " + win32::narrow(path));
        return RemoveOutcome::removed;
    }

    // Every top-level window gets up to a second; a hung one is skipped at once. Neither the
    // return value nor the answer matters.
    void broadcast_font_change() override {
        DWORD_PTR answer = 0;
        SendMessageTimeoutW(HWND_BROADCAST, WM_FONTCHANGE, 0, 0, SMTO_ABORTIFHUNG, 1000, &answer);
    }
};

}  // namespace

std::unique_ptr<FontRegistry> make_session_font_registry() {
    return std::make_unique<SessionFontRegistry>();
}

}  // namespace vakr::platform
