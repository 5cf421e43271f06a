// Starting programs on Windows: "hostname" with its output, the browser through rundll32, and
// the rule that a bare program name is looked for in the system folder and the absolute PATH
// folders only, never beside the program or in the current folder.

#include "platform/process.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/random.h"
#include "platform/support/child_process.h"
#include "support/arguments.h"
#include "support/current_folder.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/wine.h"

namespace vakr::platform {
namespace {

namespace fs = std::filesystem;
using vakr::testing::TempDir;
using vakr::testing::utf8_of;

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string computer_name() {
    std::array<wchar_t, 256> name{};
    DWORD length = static_cast<DWORD>(name.size());
    if (!GetComputerNameExW(ComputerNameDnsHostname, name.data(), &length))
        return {};
    return utf8_of(fs::path(std::wstring(name.data(), length)));
}

fs::path system_folder() {
    std::array<wchar_t, MAX_PATH> folder{};
    const UINT length = GetSystemDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
    return std::wstring(folder.data(), length);
}

std::string unique_address() {
    std::array<std::uint8_t, 8> nonce{};
    EXPECT_TRUE(random_bytes(nonce));
    std::string hex;
    for (const auto byte : nonce) {
        static constexpr char digits[] = "0123456789abcdef";
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    return "https://127.0.0.1:8443/desktop/authorize?response_type=code&client_id=vakr-font-manager"
           "&redirect_uri=http%3A%2F%2F127.0.0.1%3A51234%2Fcallback&state=" +
           hex + "&device_name=VAKR+windows&x=~!*'();:@$,[]";
}

// Waits (20 s at most) until the fake xdg-open has recorded `address` as a line of its own.
bool xdg_open_received(const std::string& address) {
    for (int i = 0; i < 400; ++i) {
        std::ifstream record(VAKR_XDG_OPEN_RECORD, std::ios::binary);
        for (std::string line; std::getline(record, line);) {
            if (line == address)
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

TEST(Hostname, OutputIsWhatTheProgramPrinted) {
    auto run = run_and_capture("hostname", {});
    ASSERT_TRUE(run) << run.error();
    EXPECT_TRUE(run->exited);
    EXPECT_EQ(run->exit_code, 0);
    // Windows' hostname ends its line with CR LF (Wine's prints the name in capitals): nothing is
    // cleaned here, the device name is made from it further up.
    const std::string& printed = run->standard_output;
    ASSERT_GE(printed.size(), 2u);
    EXPECT_EQ(printed.substr(printed.size() - 2), "\r\n");
    EXPECT_EQ(lower(printed.substr(0, printed.size() - 2)), lower(computer_name()));
}

TEST(BrowserLaunch, Rundll32ByItsPathInTheSystemFolder) {
    const std::string address = "https://example.test/a?b=1&c=%20";
    const CommandLine launcher = browser_launch_command(address);
    EXPECT_EQ(fs::path(launcher.program), system_folder() / "rundll32.exe");
    EXPECT_TRUE(fs::path(launcher.program).is_absolute());
    EXPECT_EQ(launcher.arguments,
              (std::vector<std::string>{"url.dll,FileProtocolHandler", address}));
}

TEST(BrowserLaunch, AddressReachesTheBrowserIntact) {
    if (!vakr::testing::running_under_wine())
        GTEST_SKIP() << "the address is recorded at Wine's hand-off to xdg-open; on Windows this "
                        "would open the user's browser";
    const std::string address = unique_address();
    const CommandLine launcher = browser_launch_command(address);
    ASSERT_TRUE(start_detached(launcher.program, launcher.arguments));
    EXPECT_TRUE(xdg_open_received(address)) << "not in " << VAKR_XDG_OPEN_RECORD;
}

// Copies of the child program planted where Windows would look for a bare name first: beside
// the program that starts it (here the launcher, a copy of the child as well) and in the
// current folder. Each planted copy leaves "<its name>.ran" behind when it runs.
class PlantedPrograms : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const fs::path& folder : {app(), work(), clean()})
            fs::create_directories(folder);
        fs::copy_file(VAKR_PLATFORM_CHILD, launcher());
        fs::copy_file(VAKR_PLATFORM_CHILD, clean() / "launcher.exe");
        for (const fs::path& folder : {app(), work()})
            plant(folder);
    }

    void plant(const fs::path& folder) {
        for (const char* name : {"hostname.exe", "rundll32.exe"})
            fs::copy_file(VAKR_PLATFORM_CHILD, folder / name, fs::copy_options::overwrite_existing);
    }

    std::vector<fs::path> planted_runs() const {
        std::vector<fs::path> ran;
        for (const fs::path& folder : {app(), work()}) {
            for (const auto& entry : fs::directory_iterator(folder)) {
                if (entry.path().extension() == ".ran")
                    ran.push_back(entry.path());
            }
        }
        return ran;
    }

    // Runs a job of that launcher, with work() as the current folder.
    CapturedRun launch(const fs::path& launcher, const std::vector<std::string>& job) {
        vakr::testing::ScopedCurrentFolder current(work());
        auto run = run_and_capture(utf8_of(launcher), job);
        EXPECT_TRUE(run) << run.error();
        return run ? std::move(*run) : CapturedRun{};
    }

    fs::path app() const { return dir / "app"; }
    fs::path work() const { return dir / "work"; }
    fs::path clean() const { return dir / "clean"; }
    fs::path launcher() const { return app() / "launcher.exe"; }

    TempDir dir;
};

TEST_F(PlantedPrograms, WindowsOwnSearchWouldRunThem) {
    // The planted copies are in the way: without the rule, they are what runs.
    EXPECT_EQ(launch(launcher(), {"bare-hostname"}).standard_output, "planted\n");
    EXPECT_TRUE(fs::exists(app() / "hostname.exe.ran"));
    EXPECT_EQ(launch(clean() / "launcher.exe", {"bare-hostname"}).standard_output, "planted\n");
    EXPECT_TRUE(fs::exists(work() / "hostname.exe.ran"));
}

TEST_F(PlantedPrograms, BareHostnameIsTheSystemsOwn) {
    const CapturedRun run = launch(launcher(), {"run-hostname"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(lower(run.standard_output), lower(computer_name() + "\r\n"));
    EXPECT_TRUE(planted_runs().empty());
}

TEST_F(PlantedPrograms, BrowserLaunchIsTheSystemsRundll32) {
    if (!vakr::testing::running_under_wine())
        GTEST_SKIP() << "the address is recorded at Wine's hand-off to xdg-open; on Windows this "
                        "would open the user's browser";
    const std::string address = unique_address();
    EXPECT_EQ(launch(launcher(), {"open-browser", address}).exit_code, 0);
    EXPECT_TRUE(xdg_open_received(address));
    EXPECT_TRUE(planted_runs().empty());
}

TEST_F(PlantedPrograms, PathFoldersCountOnlyWhenAbsolute) {
    const fs::path bin = dir / "work" / "bin";
    fs::create_directories(bin);
    for (const fs::path& folder : {bin, work()})
        fs::copy_file(VAKR_PLATFORM_CHILD, folder / "vakr-path-probe.exe");
    plant(bin);
    const std::string old_path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    vakr::testing::ScopedCurrentFolder current(work());
    {
        vakr::testing::ScopedEnv path("PATH", (utf8_of(bin) + ";" + old_path).c_str());
        for (const char* name : {"vakr-path-probe", "vakr-path-probe.exe"}) {
            auto run = run_and_capture(name, {"args", "found"});
            ASSERT_TRUE(run) << name << ": " << run.error();
            EXPECT_EQ(run->standard_output, "5:found\n") << name;
        }
        // The system folder comes first, even before an absolute PATH folder.
        auto hostname = run_and_capture("hostname", {});
        ASSERT_TRUE(hostname);
        EXPECT_EQ(lower(hostname->standard_output), lower(computer_name() + "\r\n"));
        EXPECT_FALSE(fs::exists(bin / "hostname.exe.ran"));
    }
    for (const char* relative : {"bin", ".\\bin", "."}) {
        vakr::testing::ScopedEnv path("PATH", (std::string(relative) + ";" + old_path).c_str());
        EXPECT_FALSE(run_and_capture("vakr-path-probe", {"args", "found"})) << relative;
    }
}

}  // namespace
}  // namespace vakr::platform
