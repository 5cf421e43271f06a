#include "shell/headless/console.h"

#include <windows.h>

#include <algorithm>
#include <mutex>
#include <utility>

#include "shell/headless/win32/session_window.h"

namespace vakr::shell {
namespace {

// The system's requests to end the program come from the moment main() starts, but the event
// loop takes them only once it runs: until then one request waits here, as a blocked signal
// stays pending on POSIX.
class ExitRequests {
  public:
    void raise() {
        std::lock_guard lock(mutex_);
        if (request_)
            request_();
        else
            pending_ = true;
    }

    void watch(std::function<void()> request) {
        std::lock_guard lock(mutex_);
        request_ = std::move(request);
        if (std::exchange(pending_, false))
            request_();
    }

  private:
    std::mutex mutex_;
    std::function<void()> request_;
    bool pending_ = false;
};

ExitRequests& exit_requests() {
    static ExitRequests requests;
    return requests;
}

// Log-off and shut-down never come here: a process that loads user32 gets them as messages to
// its windows (win32/session_window.h).
BOOL WINAPI on_console_event(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            exit_requests().raise();
            return TRUE;
        case CTRL_CLOSE_EVENT:
            // Windows ends the process as soon as this returns: hold it back, so that the exit
            // hand-shake removes the fonts and ends the process itself (or the system's time
            // limit does).
            exit_requests().raise();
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

// The handler and the window come first, so that a request during start-up waits for the loop
// instead of ending the process (the console's default handler would, with 0xC000013A). A closed
// pipe is a failed write on Windows; there is nothing to ignore.
void prepare_exit_requests() {
    SetConsoleCtrlHandler(on_console_event, TRUE);
    // Without the window the program still runs; only the end of the session would then end it
    // without the hand-shake, and the next start removes what the journals list.
    (void)win32::start_session_window([] { exit_requests().raise(); });
}

void watch_exit_requests(std::function<void()> request) {
    exit_requests().watch(std::move(request));
}

}  // namespace vakr::shell
