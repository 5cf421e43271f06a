#pragma once
// What the headless shell needs of the system: its standard streams as raw bytes, and the
// requests to end the program that the system sends it (signals on Linux; console control
// events and the end of the session's messages on Windows).

#include <cstddef>
#include <functional>
#include <string_view>

namespace vakr::shell {

// Reads at most `size` bytes of standard input; 0 at its end or when it fails.
std::size_t read_standard_input(char* buffer, std::size_t size);

// Writes all of `bytes` to standard output; false when nobody reads it any more.
bool write_standard_output(std::string_view bytes);

// Prepares the process so that the system's requests to end it can be taken as events, and
// keeps a closed output from ending it. From here on a request no longer ends the process: it
// waits until watch_exit_requests is called. Call first thing in main(), before any thread
// starts.
void prepare_exit_requests();

// Calls `request` (on a thread of its own) for every request to end the program, at once for
// one that came since prepare_exit_requests: SIGTERM, SIGINT and SIGHUP on Linux; on Windows
// Ctrl+C, Ctrl+Break and closing the console (console events), and log-off and shut-down (the
// end of the session, which reaches a program that uses user32 only as WM_ENDSESSION to a
// top-level window: a hidden one of its own). Where the system ends the process once it has
// been told (closing the console, the end of the session), the telling thread is held back so
// that the exit hand-shake can run first.
void watch_exit_requests(std::function<void()> request);

}  // namespace vakr::shell
