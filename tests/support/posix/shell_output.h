#pragma once
// What a shell command prints on its standard output (Linux tests only).

#include <string>

namespace vakr::testing {

// Empty when the shell cannot be started.
std::string shell_output(const std::string& command);

}  // namespace vakr::testing
