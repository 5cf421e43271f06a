// Child processes through the platform layer, with the tests' own child program (child/main.cpp)
// so that the same cases hold on every system.

#include "platform/process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/support/child_process.h"
#include "support/arguments.h"
#include "support/temp_dir.h"

namespace vakr::platform {
namespace {

namespace fs = std::filesystem;
using testing::printed_arguments;
using testing::run_child;
using vakr::testing::utf8_of;

TEST(CapturedChild, ArgumentsArriveAsGivenWithoutAShell) {
    const std::vector<std::string> arguments = {
        "a b", "", "$HOME", "%PATH%", "*", "x;y", "q\"uote", R"(trailing\)", R"(a\\"b)", "&|<>^"};
    std::vector<std::string> job = {"args"};
    job.insert(job.end(), arguments.begin(), arguments.end());
    const CapturedRun run = run_child(job);
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.standard_output, printed_arguments(arguments));
}

TEST(CapturedChild, ExitCodeEmptyInputAndNoStandardError) {
    for (const int code : {0, 1, 7, 200}) {
        const CapturedRun run = run_child({"exit", std::to_string(code)});
        EXPECT_TRUE(run.exited) << code;
        EXPECT_EQ(run.exit_code, code);
    }
    // The input is empty, never this process's own (which might wait for ever).
    EXPECT_EQ(run_child({"stdin-size"}).standard_output, "0");
    // Standard error is not mixed into the output.
    const CapturedRun noisy = run_child({"stderr", "complaint"});
    EXPECT_EQ(noisy.exit_code, 0);
    EXPECT_EQ(noisy.standard_output, "");
}

TEST(CapturedChild, CapturesMoreThanOnePipeful) {
    const CapturedRun run = run_child({"emit", "200000"});
    EXPECT_EQ(run.standard_output, std::string(200000, 'x'));
}

TEST(MissingProgram, NeitherRunsNorStarts) {
    EXPECT_FALSE(run_and_capture("vakr-no-such-program", {}).has_value());
    EXPECT_FALSE(start_detached("vakr-no-such-program", {"x"}).has_value());
    vakr::testing::TempDir dir;
    EXPECT_FALSE(run_and_capture(utf8_of(dir / "missing-program"), {}).has_value());
}

TEST(DetachedChild, ReturnsWhileTheProgramStillRuns) {
    // The child cannot end before the gate exists, and the gate is made only after the start
    // has returned: a start that waited would never return.
    vakr::testing::TempDir dir;
    const fs::path gate = dir / "gate";
    const fs::path finished = dir / "finished";
    ASSERT_TRUE(
        start_detached(VAKR_PLATFORM_CHILD, {"wait-for", utf8_of(gate), utf8_of(finished)}));
    EXPECT_FALSE(fs::exists(finished));
    vakr::testing::write_file(gate, "");
    for (int i = 0; i < 500 && !fs::exists(finished); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(fs::exists(finished));
}

}  // namespace
}  // namespace vakr::platform
