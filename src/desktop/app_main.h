#pragma once
// The program's entry: assembles the application on the shell and hands it the main thread.

#include "base/result.h"
#include "desktop/app_shell.h"

namespace vakr::desktop {

inline constexpr std::string_view k_startup_failure =
    "VAKR 啟動失敗：請檢查設定、現有實例或復原記錄";

// Builds the configuration, registers the hooks, builds the application and runs the shell's
// event loop. Returns the process's exit status: the loop's code after a permitted exit, 101
// after a start-up failure (its line already written to standard error).
int app_main(Shell& shell);

// The setup hook: finds the program's folder, builds the service state, manages State and starts
// the refresh ticker.
Status setup(Application& app);

}  // namespace vakr::desktop
