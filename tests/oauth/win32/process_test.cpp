#include "platform/process.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

namespace vakr::platform {
namespace {

std::filesystem::path system_folder() {
    std::array<wchar_t, MAX_PATH> buffer{};
    const UINT length = GetSystemDirectoryW(buffer.data(), static_cast<UINT>(buffer.size()));
    return std::filesystem::path(std::wstring(buffer.data(), length));
}

TEST(BrowserLaunch, HandsTheAddressToRundll32OfTheSystemFolder) {
    // By its full path: a bare name would find a rundll32.exe beside the program or in the
    // current folder first.
    const std::string address = "https://fonts.vakr.example/desktop/authorize?a=1&b=%20";
    const CommandLine launcher = browser_launch_command(address);
    const std::filesystem::path program(launcher.program);
    EXPECT_TRUE(program.is_absolute()) << launcher.program;
    EXPECT_TRUE(std::filesystem::equivalent(program.parent_path(), system_folder()))
        << launcher.program;
    EXPECT_EQ(program.filename(), "rundll32.exe");
    EXPECT_TRUE(std::filesystem::is_regular_file(program)) << launcher.program;
    EXPECT_EQ(launcher.arguments,
              (std::vector<std::string>{"url.dll,FileProtocolHandler", address}));
}

TEST(RunAndCapture, GivesTheOutputAndExitCodeOfASystemProgram) {
    // What the device name needs of "hostname": found without a folder, its output captured,
    // its exit code reported.
    const auto hostname = run_and_capture("hostname", {});
    ASSERT_TRUE(hostname.has_value()) << hostname.error();
    EXPECT_TRUE(hostname->exited);
    EXPECT_EQ(hostname->exit_code, 0);
    EXPECT_TRUE(hostname->standard_output.ends_with("\r\n")) << hostname->standard_output;
    EXPECT_GT(hostname->standard_output.size(), 2u);

    const auto failed = run_and_capture("cmd", {"/c", "exit 3"});
    ASSERT_TRUE(failed.has_value()) << failed.error();
    EXPECT_TRUE(failed->exited);
    EXPECT_EQ(failed->exit_code, 3);
}

}  // namespace
}  // namespace vakr::platform
