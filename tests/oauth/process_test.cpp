#include "platform/process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/temp_dir.h"

namespace vakr::platform {
namespace {

TEST(RunAndCapture, PassesArgumentsWithoutAShell) {
    const auto run = run_and_capture("printf", {"%s|", "a b", "$HOME", "*", "x;y"});
    ASSERT_TRUE(run.has_value()) << run.error();
    EXPECT_TRUE(run->exited);
    EXPECT_EQ(run->exit_code, 0);
    EXPECT_EQ(run->standard_output, "a b|$HOME|*|x;y|");
}

TEST(RunAndCapture, ReportsTheExitCodeAndGivesAnEmptyInput) {
    const auto failed = run_and_capture("false", {});
    ASSERT_TRUE(failed.has_value());
    EXPECT_TRUE(failed->exited);
    EXPECT_EQ(failed->exit_code, 1);

    // cat would wait for ever on an inherited terminal; its input must be empty.
    const auto cat = run_and_capture("cat", {});
    ASSERT_TRUE(cat.has_value());
    EXPECT_EQ(cat->exit_code, 0);
    EXPECT_EQ(cat->standard_output, "");

    // Standard error is not mixed into the output.
    const auto noisy = run_and_capture("ls", {"/no/such/path/for/sure"});
    ASSERT_TRUE(noisy.has_value());
    EXPECT_NE(noisy->exit_code, 0);
    EXPECT_EQ(noisy->standard_output, "");
}

TEST(RunAndCapture, CapturesMoreThanOnePipeful) {
    const auto run = run_and_capture("head", {"-c", "200000", "/dev/zero"});
    ASSERT_TRUE(run.has_value());
    EXPECT_EQ(run->standard_output.size(), 200000u);
}

TEST(StartingPrograms, FailsForAMissingProgram) {
    EXPECT_FALSE(run_and_capture("vakr-no-such-program", {}).has_value());
    EXPECT_FALSE(start_detached("vakr-no-such-program", {"x"}).has_value());
}

TEST(StartDetached, RunsTheProgramWithoutWaitingForIt) {
    testing::TempDir dir;
    const auto marker = dir.path() / "marker";
    const auto started_at = std::chrono::steady_clock::now();
    ASSERT_TRUE(
        start_detached("sh", {"-c", "sleep 0.3; touch \"$0\"", marker.string()}).has_value());
    EXPECT_LT(std::chrono::steady_clock::now() - started_at, std::chrono::milliseconds(250));
    EXPECT_FALSE(std::filesystem::exists(marker));
    for (int i = 0; i < 100 && !std::filesystem::exists(marker); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(std::filesystem::exists(marker));
}

}  // namespace
}  // namespace vakr::platform
