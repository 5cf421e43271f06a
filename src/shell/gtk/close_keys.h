#pragma once
// Ctrl+Q and Ctrl+W close the window the way its title bar's close button does: both send the
// window's close request, which the exit hand-shake refuses at first and answers by cleaning up.

#include <gtk/gtk.h>

namespace vakr::shell {

// Adds the two keys to `window`; they work wherever the focus is, the page included.
void add_close_keys(GtkWindow* window);

}  // namespace vakr::shell
