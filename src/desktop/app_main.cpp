/*
 * Starts the program. app_main builds the configuration on a large-stack thread, hands the hooks
 * and the shared context to the shell, and runs the shell's loop. The shell then calls setup once
 * the window exists; setup creates the service state, manages it as State and starts the refresh
 * ticker. A failure before the loop writes a line to standard error, shows it through the shell
 * and returns 101, while a failed setup goes through report_setup_failure. The shell's refusal
 * texts are also built here.
 */
#include "desktop/app_main.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "base/clock.h"
#include "desktop/app_context.h"
#include "desktop/commands.h"
#include "desktop/embedded_assets.h"
#include "desktop/exit_handshake.h"
#include "desktop/refresh_ticker.h"
#include "desktop/runtime.h"
#include "desktop/state.h"
#include "platform/font_registry.h"
#include "platform/known_folder.h"
#include "platform/thread.h"

namespace vakr::desktop {
namespace {

// 8 MiB, the size that the failure line at thread creation names.
constexpr std::size_t k_config_stack = 8 * 1024 * 1024;

void write_error_line(std::string_view line) {
    std::string text(line);
    text += '\n';
    // The newline is appended first so the whole line goes out in one write.
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

}  // namespace

std::string command_not_found_message(std::string_view command) {
    return "command " + std::string(command) + " not found";
}

std::string invalid_arguments_message(std::string_view command, std::string_view key,
                                      std::string_view error) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
           "`: " + std::string(error);
}

std::string state_not_managed_message() {
    return "state not managed for this command; call manage() before the first command";
}

std::string not_allowed_message(std::string_view command) {
    return "Command " + std::string(command) + " not allowed by ACL";
}

void report_setup_failure(std::string_view error,
                          const std::function<void(std::string_view)>& show) {
    write_error_line("error while setting up the application: " + std::string(error));
    if (show)
        show(error);
    // Never returns: end_process ends the process with 101.
    end_process(101);
}

void end_process(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    // _Exit runs no atexit handlers and no static destructors, so the flushes above are what keep
    // buffered output from being lost.
    std::_Exit(code);
}

Status setup(Application& app) {
    // An error here returns through setup, and the shell reports it with report_setup_failure.
    auto folder = platform::local_app_data_folder(k_identifier);
    if (!folder)
        return fail(folder.error());
    auto service_state = service::new_service_state(*folder);
    if (!service_state)
        return fail(service_state.error());
    // Only now that the store's lock is ours: a start that it refuses must leave the session of
    // the instance that runs alone. Not a start-up failure either: the program runs on, and the
    // first activation reports the cause.
    (void)platform::prepare_session_fonts();

    // The same shared pointer is held by the managed State and by the ticker below, so both reach
    // one mutex-guarded service state.
    State state =
        std::make_shared<base::FifoMutex<service::ServiceState>>(std::move(*service_state));
    // manage refuses a second State, which setup treats as an error rather than replacing the
    // first.
    if (!app.state().manage<State>(state))
        return fail("the service state is already managed");
    // The ticker gets its own copy of the pointer and runs detached on the steady clock; only a
    // failure to spawn it is reported.
    auto started = spawn_detached([state] { refresh_ticker(state, *base::steady_clock()); });
    if (!started)
        return fail(started.error());
    return ok();
}

int app_main(Shell& shell) {
    ExitFlags flags;

    AppBuilder builder;
    builder.setup = setup;
    builder.invoke_handler = invoke_handler;
    builder.on_window_event = [flags](Window& window, WindowEvent& event) {
        on_window_event(window, event, flags);
    };

    // The configuration is built on a thread of its own with a large stack, joined at once.
    Result<AppContext> context = fail("not built");
    const Status ran = platform::run_on_thread_with_stack(
        k_config_stack, [&] { context = build_app_context(AssetTable(embedded_asset_entries())); });
    if (!ran) {
        const std::string line = "unable to create thread with 8MiB stack: " + ran.error();
        write_error_line(line);
        shell.show_startup_failure(line);
        return 101;
    }
    if (!context) {
        write_error_line(context.error());
        write_error_line(
            "the generated application configuration failed while it was being created");
        shell.show_startup_failure(context.error());
        return 101;
    }

    // Made const and shared so the shell can keep the context for the application's lifetime.
    auto shared = std::make_shared<const AppContext>(std::move(*context));
    if (auto built = shell.build(std::move(builder), shared); !built) {
        const std::string line = std::string(k_startup_failure) + ": " + built.error();
        write_error_line(line);
        shell.show_startup_failure(line);
        return 101;
    }
    return shell.run(
        [flags](Application& app, RunEvent& event) { on_run_event(app, event, flags); });
}

}  // namespace vakr::desktop
