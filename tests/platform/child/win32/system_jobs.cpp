#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "child/child.h"
#include "platform/process.h"
#include "support/win32/font_families.h"

namespace vakr::testing::child {
namespace {

int print_run(const Result<platform::CapturedRun>& run) {
    if (!run) {
        std::printf("%s", run.error().c_str());
        return 1;
    }
    std::fwrite(run->standard_output.data(), 1, run->standard_output.size(), stdout);
    return 0;
}

// What Windows itself runs for a bare "hostname": CreateProcessW without an application name
// searches this program's folder and the current folder before the system folder.
int bare_hostname() {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inheritable, 0))
        return 1;
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = write_end;
    startup.hStdError = write_end;
    PROCESS_INFORMATION process{};
    std::wstring command = L"hostname";
    const BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE,
                                        CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process);
    CloseHandle(write_end);
    if (!started) {
        CloseHandle(read_end);
        return 1;
    }
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(read_end, buffer, sizeof buffer, &got, nullptr) && got > 0)
        std::fwrite(buffer, 1, got, stdout);
    CloseHandle(read_end);
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return 0;
}

}  // namespace

std::filesystem::path own_executable() {
    std::wstring buffer(32768, L'\0');
    const DWORD length =
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    buffer.resize(length);
    return buffer;
}

void use_binary_output() {
    _setmode(_fileno(stdout), _O_BINARY);
}

// Jobs of Windows:
//   has-family <family>        exit 0 when this process sees the font family, 1 when not
//   run-hostname               run "hostname" through the platform layer, print what it printed
//   bare-hostname              run "hostname" the way Windows would find it, print the same
//   open-browser <address>     hand the address to the browser through the platform layer
std::optional<int> run_system_job(const std::string& job,
                                  const std::vector<std::string>& arguments) {
    const std::string first = arguments.empty() ? std::string() : arguments[0];
    if (job == "has-family")
        return font_family_visible(first) ? 0 : 1;
    if (job == "run-hostname")
        return print_run(platform::run_and_capture("hostname", {}));
    if (job == "bare-hostname")
        return bare_hostname();
    if (job == "open-browser") {
        const platform::CommandLine launcher = platform::browser_launch_command(first);
        return platform::start_detached(launcher.program, launcher.arguments) ? 0 : 1;
    }
    return std::nullopt;
}

}  // namespace vakr::testing::child
