#pragma once
// The program's command-line arguments, in UTF-8 whatever the system's own encoding.

#include <string>
#include <vector>

namespace vakr::platform {

// The arguments after the program's name, exactly as the system split them. On Windows the C
// runtime's argv is in the ANSI code page, which cannot hold every character; the wide command
// line is read instead, and `argc`/`argv` serve only on other systems.
std::vector<std::string> program_arguments(int argc, char** argv);

}  // namespace vakr::platform
