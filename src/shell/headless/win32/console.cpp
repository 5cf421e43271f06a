#include "shell/headless/console.h"

#include <windows.h>

#include <algorithm>
#include <mutex>

namespace vakr::shell {
namespace {

std::function<void()>& exit_request() {
    static std::function<void()> request;
    return request;
}

BOOL WINAPI on_console_event(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            exit_request()();
            return TRUE;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            // Windows ends the process as soon as this returns: hold it back, so that the exit
            // hand-shake removes the fonts and ends the process itself (or the system's time
            // limit does).
            exit_request()();
            Sleep(INFINITE);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

std::size_t read_standard_input(char* buffer, std::size_t size) {
    DWORD got = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    if (!ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, chunk, &got, nullptr))
        return 0;
    return got;
}

bool write_standard_output(std::string_view bytes) {
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    while (!bytes.empty()) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        if (!WriteFile(output, bytes.data(), chunk, &written, nullptr) || written == 0)
            return false;
        bytes.remove_prefix(written);
    }
    return true;
}

// Nothing to prepare: a closed pipe is a failed write on Windows, and the console's events
// reach the handler on a thread that the system starts for each of them.
void prepare_exit_requests() {}

void watch_exit_requests(std::function<void()> request) {
    exit_request() = std::move(request);
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

}  // namespace vakr::shell
