#pragma once
// The program's command-line options. They are answered before anything else starts: no
// display, no thread, no program folder; without arguments the program starts as usual.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vakr::desktop {

// What a run with options prints, and the status it ends with.
struct CommandLineAnswer {
    int exit_status = 0;
    std::string standard_output;
    std::string standard_error;
};

inline constexpr int k_usage_error_status = 2;

// `program` is the executable's name as the help shows it; `without_options` says in one
// sentence what the program does when it is started without any. Nothing when there are no
// arguments (start the program); otherwise the answer: "--version", "--help", or one line
// naming the first argument that is neither.
std::optional<CommandLineAnswer> answer_command_line(std::string_view program,
                                                     std::string_view without_options,
                                                     const std::vector<std::string>& arguments);

// Writes the answer to the standard streams and returns its exit status.
int print_command_line_answer(const CommandLineAnswer& answer);

}  // namespace vakr::desktop
