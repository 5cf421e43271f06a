#pragma once
// What the platform tests' child program does differently on each system.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vakr::testing::child {

std::filesystem::path own_executable();

// Standard output exactly as written: no line-end translation.
void use_binary_output();

// Runs one of this system's own jobs; nothing when `job` is not one of them.
std::optional<int> run_system_job(const std::string& job,
                                  const std::vector<std::string>& arguments);

}  // namespace vakr::testing::child
