#include "desktop/exit_handshake.h"

#include "desktop/runtime.h"
#include "desktop/state.h"
#include "platform/font_registry.h"
#include "service/sign_out.h"

namespace vakr::desktop {

void on_window_event(Window& window, WindowEvent& event, const ExitFlags& flags) {
    if (event.kind != WindowEvent::Kind::close_requested)
        return;
    event.prevent_close();
    if (window.app != nullptr)
        begin_shutdown_once(*window.app, flags);
}

void on_run_event(Application& app, RunEvent& event, const ExitFlags& flags) {
    if (event.kind != RunEvent::Kind::exit_requested)
        return;
    if (flags.exit_permitted->load())
        return;
    event.prevent_exit();
    begin_shutdown_once(app, flags);
}

void begin_shutdown_once(Application& app, const ExitFlags& flags) {
    if (flags.shutdown_started->exchange(true))
        return;
    auto started = spawn_detached([&app, flags] { exit_cleanup(app, flags); });
    // Without a task nothing would ever clear the flag; let the next request try again.
    if (!started)
        flags.shutdown_started->store(false);
}

Status clean_up_for_exit(service::ServiceState& state) {
    auto signed_out = service::sign_out(state);
    // The free fonts go whatever sign-out did.
    auto freed = state.free_store.recover_free_store();
    if (!signed_out)
        return fail(signed_out.error());
    if (!freed)
        return fail(freed.error());
    return ok();
}

void exit_cleanup(Application& app, const ExitFlags& flags) {
    auto state = app.state().try_get<State>();
    if (!state) {
        flags.shutdown_started->store(false);
        return;
    }
    auto guard = (*state)->lock();
    auto outcome = clean_up_for_exit(*guard);
    if (outcome) {
        // Every font is gone; so must be what still names them outside the process.
        platform::finish_session_fonts();
        flags.exit_permitted->store(true);
        guard.unlock();
        app.exit(0);
        return;
    }
    guard->notice = std::string(k_exit_cleanup_failed) + outcome.error();
    flags.shutdown_started->store(false);
    guard.unlock();
}

}  // namespace vakr::desktop
