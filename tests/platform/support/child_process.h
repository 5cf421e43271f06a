#pragma once
// The tests' child program (child/main.cpp), started through the platform layer itself.

#include <string>
#include <vector>

#include "platform/process.h"

namespace vakr::platform::testing {

// Runs the child program with the job and its arguments and waits for it. Fails the calling
// test when it cannot be started.
CapturedRun run_child(const std::vector<std::string>& job_and_arguments);

// The exit code of the child's "lock" job on `file`: 0 locked, 3 held by another, 1 no file.
int child_lock(const std::string& file);

// The arguments as the child's "args" job prints them.
std::string printed_arguments(const std::vector<std::string>& arguments);

}  // namespace vakr::platform::testing
