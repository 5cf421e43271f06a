#include "platform/known_folder.h"

#include <windows.h>
// after windows.h
#include <knownfolders.h>
#include <shlobj.h>

#include "platform/win32/wide.h"

namespace vakr::platform {

Result<std::filesystem::path> local_app_data_folder(std::string_view identifier) {
    if (identifier.empty() || identifier.find_first_of("/\\:") != std::string_view::npos ||
        identifier == "." || identifier == "..") {
        return fail("無法取得本機應用程式資料夾");
    }
    wchar_t* folder = nullptr;
    const HRESULT got = SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder);
    if (FAILED(got) || folder == nullptr) {
        CoTaskMemFree(folder);
        return fail("無法取得本機應用程式資料夾");
    }
    std::filesystem::path path(folder);
    CoTaskMemFree(folder);
    // A narrow string would be read in the ANSI code page; the identifier is UTF-8.
    return path / win32::widen(identifier);
}

}  // namespace vakr::platform
