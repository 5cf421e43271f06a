/*
 * Ignores argc and argv and re-parses the process's wide command line, converting each argument
 * after the program name to a narrow string.
 */
#include "platform/arguments.h"

#include <windows.h>
// after windows.h
#include <shellapi.h>

#include "platform/win32/wide.h"

namespace vakr::platform {

std::vector<std::string> program_arguments(int, char**) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 1; wide != nullptr && i < count; ++i)
        arguments.push_back(win32::narrow(wide[i]));
    LocalFree(wide);
    return arguments;
}

}  // namespace vakr::platform
