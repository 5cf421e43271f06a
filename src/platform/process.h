#pragma once
// Child processes: run a program and capture what it prints, or start one and let a thread of
// its own wait for its end. Programs are found on the search path and get their arguments as
// given; no shell ever sees them. They start with no signal blocked and every signal handled
// the default way, whatever this process set up for itself, and they get their three standard
// streams and no other descriptor or handle of this process.

#include <string>
#include <vector>

#include "base/result.h"

namespace vakr::platform {

struct CapturedRun {
    // True when the program ended by itself (not by a signal); `exit_code` is then its status.
    bool exited = false;
    int exit_code = -1;
    std::string standard_output;
};

// Runs `program` with `arguments`, standard input empty, standard output captured and standard
// error discarded, and waits for it to end. Fails only when the program cannot be started.
Result<CapturedRun> run_and_capture(const std::string& program,
                                    const std::vector<std::string>& arguments);

// Starts `program` with `arguments`, its standard streams connected to nothing, and returns at
// once. A detached thread waits for the process so that it does not linger as a zombie. Fails
// when the program cannot be started.
Status start_detached(const std::string& program, const std::vector<std::string>& arguments);

struct CommandLine {
    std::string program;
    std::vector<std::string> arguments;
};

// The program and arguments that hand `address` to the user's browser: "xdg-open" with the
// address on Linux; on Windows rundll32 with "url.dll,FileProtocolHandler" and the address,
// rundll32 named by its full path in the system folder, so that no rundll32.exe planted beside
// the program or in the current folder can be run instead.
CommandLine browser_launch_command(const std::string& address);

}  // namespace vakr::platform
