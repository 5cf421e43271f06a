#pragma once
// The command surface: thirteen named commands, each with fixed JSON arguments and one JSON
// answer (the snapshot, or for login_url the pending address or null). One table in
// commands.cpp names them, says which arguments each decodes and which handler runs it.

#include <array>
#include <string_view>

#include "desktop/app_shell.h"
#include "desktop/state.h"

namespace vakr::desktop {

inline constexpr std::size_t k_command_count = 13;

// The names of the commands, in the order of the table.
const std::array<std::string_view, k_command_count>& command_names();

// Whether `name` is one of the commands, byte for byte.
bool is_command(std::string_view name);

// The command dispatcher: starts the command's task and returns true, or returns false for a
// name that is not a command (the shell then refuses the call). Never waits for the command.
bool invoke_handler(Application& app, CommandCall& call);

// The body of one command task: decodes the arguments, runs the command on `state` and answers
// through the call's reply; a null `state` (not managed yet) refuses the call after decoding.
// Runs on a worker thread; exposed for tests.
void run_command(const State& state, CommandCall call);

}  // namespace vakr::desktop
