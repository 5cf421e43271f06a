#pragma once
// A start that fails shows why in a dialog of its own, for the user who started the program
// from a menu and never sees its standard error.

#include <string_view>

namespace vakr::shell {

// With a display: a modal error dialog with `message` that returns when the user closes it.
// Without one: nothing.
void show_startup_failure_dialog(std::string_view message);

}  // namespace vakr::shell
