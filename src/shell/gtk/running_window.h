#pragma once
// A second start finds the running window and brings it to the front. The running program owns
// the application's name on the session bus and answers org.freedesktop.Application.Activate
// there, as GApplication programs do; the second start calls it before it ends. The store's
// lock alone decides whether a second instance may run: the name only carries the request.

#include <gtk/gtk.h>

#include <string>

namespace vakr::shell {

// What the launcher gave this process for bringing a window to the front: the Wayland
// activation token or the X11 start-up notification id, as the platform data of Activate names
// them. Read before the toolkit starts, which takes the variables out of the environment.
struct LaunchToken {
    std::string key;  // "activation-token", "desktop-startup-id", or empty for none
    std::string value;
};
LaunchToken launch_token_from_environment();

// Owns the application's name on the session bus for as long as the process lives and brings
// `window` to the front whenever Activate is called. Without a session bus nothing happens.
void answer_activation(GtkWindow* window);

// Asks the program that owns the application's name to bring its window to the front, handing on
// `token`; waits a few seconds at most. Nothing happens when no program owns the name.
void activate_running_window(const LaunchToken& token);

}  // namespace vakr::shell
