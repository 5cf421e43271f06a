/*
 * Helpers for running the tests' child program through run_and_capture and for predicting what its
 * "args" job prints.
 */
#include "platform/support/child_process.h"

#include <gtest/gtest.h>

namespace vakr::platform::testing {

CapturedRun run_child(const std::vector<std::string>& job_and_arguments) {
    auto run = run_and_capture(VAKR_PLATFORM_CHILD, job_and_arguments);
    EXPECT_TRUE(run) << run.error();
    if (!run)
        return {};
    return std::move(*run);
}

int child_lock(const std::string& file) {
    const CapturedRun run = run_child({"lock", file});
    EXPECT_TRUE(run.exited);
    return run.exit_code;
}

std::string printed_arguments(const std::vector<std::string>& arguments) {
    std::string out;
    for (const auto& argument : arguments)
        out += std::to_string(argument.size()) + ":" + argument + "\n";
    return out;
}

}  // namespace vakr::platform::testing
