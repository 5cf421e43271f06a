/*
 * Gives the child program its POSIX side: its path read from /proc/self/exe, output left as is, no
 * system jobs.
 */
#include "child/child.h"

namespace vakr::testing::child {

std::filesystem::path own_executable() {
    return std::filesystem::read_symlink("/proc/self/exe");
}

void use_binary_output() {}

std::optional<int> run_system_job(const std::string&, const std::vector<std::string>&) {
    return std::nullopt;
}

}  // namespace vakr::testing::child
