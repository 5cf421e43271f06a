#pragma once
// The one command-line text that Windows hands a new process, built so that the C runtime's
// parser (CommandLineToArgvW) gives each argument back exactly, whatever it contains.

#include <string>
#include <vector>

namespace vakr::platform::win32 {

std::string quote_command_line(const std::string& program,
                               const std::vector<std::string>& arguments);

}  // namespace vakr::platform::win32
