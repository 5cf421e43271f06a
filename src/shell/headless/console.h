#pragma once
// What the headless shell needs of the system: its standard streams as raw bytes, and the
// requests to end the program that the system sends it (signals on Linux, console control
// events on Windows).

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
// one that came since prepare_exit_requests: SIGTERM, SIGINT and SIGHUP on Linux; Ctrl+C,
// Ctrl+Break, closing the console, log-off and shut-down on Windows. Where the system ends the
// process once it has been told (Windows after the last three), the telling thread is held
// back so that the exit hand-shake can run first.
void watch_exit_requests(std::function<void()> request);

}  // namespace vakr::shell
