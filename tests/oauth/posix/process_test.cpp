#include "platform/process.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <optional>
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

// Blocks the exit signals on this thread and ignores SIGPIPE, as the shells do, for one scope.
class ShellLikeSignals {
  public:
    ShellLikeSignals() {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGTERM);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGHUP);
        pthread_sigmask(SIG_BLOCK, &set, &previous_mask_);
        previous_pipe_ = std::signal(SIGPIPE, SIG_IGN);
    }
    ~ShellLikeSignals() {
        std::signal(SIGPIPE, previous_pipe_);
        pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr);
    }

  private:
    sigset_t previous_mask_{};
    void (*previous_pipe_)(int) = SIG_DFL;
};

// The standard signals (1 to 31) that a "SigBlk:" or "SigIgn:" line of /proc/self/status names;
// the C library keeps its own internal signals above them to itself.
std::optional<unsigned long long> standard_signals(const std::string& status, const char* key) {
    const auto at = status.find(std::string(key) + ":\t");
    if (at == std::string::npos)
        return std::nullopt;
    const std::string hex = status.substr(at + std::strlen(key) + 2, 16);
    if (hex.size() != 16)
        return std::nullopt;
    return std::stoull(hex, nullptr, 16) & 0x7fffffffULL;
}

TEST(StartingPrograms, ChildrenStartWithNoBlockedOrIgnoredSignal) {
    // A browser started from here must be endable like any other program. No shell in between:
    // a shell would clear the mask itself and hide the fault.
    ShellLikeSignals shell;
    const auto captured = run_and_capture("grep", {"-E", "^Sig(Blk|Ign):", "/proc/self/status"});
    ASSERT_TRUE(captured.has_value()) << captured.error();

    testing::TempDir dir;
    const auto out = dir.path() / "status";
    ASSERT_TRUE(start_detached("cp", {"/proc/self/status", out.string()}).has_value());
    std::string detached;
    for (int i = 0; i < 100 && !standard_signals(detached, "SigIgn"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (std::filesystem::exists(out))
            detached = testing::read_file(out);
    }

    for (const auto& [how, status] : {std::pair{"captured run", captured->standard_output},
                                      std::pair{"detached start", detached}}) {
        SCOPED_TRACE(how);
        EXPECT_EQ(standard_signals(status, "SigBlk"), 0u) << status;
        EXPECT_EQ(standard_signals(status, "SigIgn"), 0u) << status;
    }
}

TEST(BrowserLaunch, HandsTheAddressToXdgOpenAlone) {
    const std::string address = "https://fonts.vakr.example/desktop/authorize?a=1&b=%20";
    const CommandLine launcher = browser_launch_command(address);
    EXPECT_EQ(launcher.program, "xdg-open");
    EXPECT_EQ(launcher.arguments, std::vector<std::string>{address});
}

}  // namespace
}  // namespace vakr::platform
