#pragma once
// The command-line options of a program under test, run for real: each answer's streams and
// status, and that none of them sets anything up in the session.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "e2e/support/program.h"

namespace vakr::e2e {

using StartWithArguments =
    std::function<std::unique_ptr<Program>(const Session&, const std::vector<std::string>&)>;

// `name` is the program's name as its help and its refusals show it.
void expect_command_line_options(const std::string& name, const StartWithArguments& start);

}  // namespace vakr::e2e
