#pragma once
// The exit hand-shake: no close request ever closes the window, and no exit request passes until
// a clean-up task has signed out and removed the free fonts; then the program exits with 0.

#include <atomic>
#include <memory>

#include "desktop/app_shell.h"
#include "service/service_state.h"

namespace vakr::desktop {

struct ExitFlags {
    // Written only by exit_cleanup (false to true, once); read by on_run_event.
    std::shared_ptr<std::atomic<bool>> exit_permitted = std::make_shared<std::atomic<bool>>(false);
    // True while a clean-up task runs and after its success.
    std::shared_ptr<std::atomic<bool>> shutdown_started =
        std::make_shared<std::atomic<bool>>(false);
};

inline constexpr std::string_view k_exit_cleanup_failed = "退出前未能清理字體：";

// Refuses every close request and starts the clean-up.
void on_window_event(Window& window, WindowEvent& event, const ExitFlags& flags);

// Refuses exit requests until the clean-up has succeeded.
void on_run_event(Application& app, RunEvent& event, const ExitFlags& flags);

// Starts exit_cleanup on a detached task unless one runs or has succeeded.
void begin_shutdown_once(Application& app, const ExitFlags& flags);

// The clean-up task: locks State, signs out, removes the free fonts; on success permits the exit
// and asks for exit code 0, on failure leaves the notice and re-arms the hand-shake.
void exit_cleanup(Application& app, const ExitFlags& flags);

// The clean-up itself on the locked state: sign-out's error wins over the free store's.
Status clean_up_for_exit(service::ServiceState& state);

}  // namespace vakr::desktop
