// The fonts of the logon session are Windows' own font table: a font added without flags is
// neither private to this process nor hidden, so every application of the user can use it, and
// it stays until it is removed, the user logs off or Windows restarts. Nothing is installed for
// good.
//
// Windows does not say whether a refused removal concerns a font of this logon session (held
// by a program) or one that an earlier session took along when it ended. So each registration
// has a marker that ends with the logon session: a value, named by the font file's path, in a
// volatile key of the user's registry, which Windows deletes at log-off and restart. It is
// written before the font is added and deleted once it is removed.

#include <windows.h>

#include <string>

#include "platform/font_registry.h"
#include "platform/os_error.h"
#include "platform/win32/wide.h"

namespace vakr::platform {
namespace {

namespace fs = std::filesystem;

constexpr const wchar_t* kMarkerKey = L"Software\\com.vakr.fontmanager\\Session fonts";

// Writes the marker; the key (and any missing parent) is made volatile.
Status mark(const std::wstring& path) {
    HKEY key = nullptr;
    LONG made = RegCreateKeyExW(HKEY_CURRENT_USER, kMarkerKey, 0, nullptr, REG_OPTION_VOLATILE,
                                KEY_SET_VALUE, nullptr, &key, nullptr);
    if (made != ERROR_SUCCESS)
        return fail("cannot make the session marker key: " + os_error_text(made));
    const DWORD one = 1;
    const LONG set = RegSetValueExW(key, path.c_str(), 0, REG_DWORD,
                                    reinterpret_cast<const BYTE*>(&one), sizeof one);
    RegCloseKey(key);
    if (set != ERROR_SUCCESS)
        return fail("cannot mark " + win32::narrow(path) + ": " + os_error_text(set));
    return ok();
}

// False only when the system says that the marker is not there: a marker that cannot be read
// counts as present, so that a refusal is never taken for an ended session by mistake.
bool is_marked(const std::wstring& path) {
    const LONG found = RegGetValueW(HKEY_CURRENT_USER, kMarkerKey, path.c_str(), RRF_RT_ANY,
                                    nullptr, nullptr, nullptr);
    return found != ERROR_FILE_NOT_FOUND;
}

// A marker that stays by mistake only makes a later refusal count as one of this session.
void unmark(const std::wstring& path) {
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kMarkerKey, path.c_str());
}

class SessionFontRegistry final : public FontRegistry {
  public:
    Status add_font_resource(const fs::path& font_file) override {
        // The path's own UTF-16 text, ending in NUL.
        const std::wstring path = font_file.native();
        if (auto marked = mark(path); !marked)
            return marked;
        if (AddFontResourceExW(path.c_str(), 0, nullptr) == 0) {
            unmark(path);
            return fail("AddFontResourceExW refused " + win32::narrow(path));
        }
        return ok();
    }

    Result<RemoveOutcome> remove_font_resource(const fs::path& font_file) override {
        const std::wstring path = font_file.native();
        if (RemoveFontResourceExW(path.c_str(), 0, nullptr) != 0) {
            unmark(path);
            return RemoveOutcome::removed;
        }
        // Refused without a marker: the session that added it has ended.
        if (!is_marked(path))
            return RemoveOutcome::not_registered;
        return fail("RemoveFontResourceExW refused " + win32::narrow(path));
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

// Windows' font table needs no preparation, and WM_FONTCHANGE reaches every window at once.
Status prepare_session_fonts() {
    return ok();
}

// Nothing of the session's font table outlives the fonts removed from it.
void finish_session_fonts() {}

void note_font_settings_reloaded() {}

}  // namespace vakr::platform
