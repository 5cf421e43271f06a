#include "support/wine.h"

#include <windows.h>

namespace vakr::testing {

// Wine's ntdll exports its version; Windows' does not.
bool running_under_wine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace vakr::testing
