#include "desktop/command_line.h"

#include <cstdio>

#include "base/utf8.h"
#include "desktop/app_context.h"

namespace vakr::desktop {
namespace {

std::string version_line() {
    return std::string(k_product_name) + " " + std::string(k_version) + "\n";
}

std::string help_text(std::string_view program, std::string_view without_options) {
    const std::string name(program);
    return "Usage: " + name + " [--help | --version]\n" +
           "Makes the fonts of the VAKR web font service usable in this session.\n" +
           std::string(without_options) +
           "\n"
           "\n"
           "Options:\n"
           "  --help     print this help and exit\n"
           "  --version  print the program's name and version and exit\n";
}

void write_all(std::FILE* stream, const std::string& text) {
    if (!text.empty())
        std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

}  // namespace

std::optional<CommandLineAnswer> answer_command_line(std::string_view program,
                                                     std::string_view without_options,
                                                     const std::vector<std::string>& arguments) {
    if (arguments.empty())
        return std::nullopt;
    // Every argument must be an option the program knows; the first of them decides.
    for (const std::string& argument : arguments) {
        if (argument != "--help" && argument != "--version") {
            CommandLineAnswer refused;
            refused.exit_status = k_usage_error_status;
            // Control characters (a newline above all, and the C1 ones that a terminal obeys
            // as well) and bytes that are not UTF-8 are escaped: the report stays the one line
            // it claims to be, and the terminal shows what it was given.
            refused.standard_error = std::string(program) + ": unknown argument \"" +
                                     base::escape_control_chars(argument) + "\" (see --help)\n";
            return refused;
        }
    }
    CommandLineAnswer answer;
    answer.standard_output =
        arguments.front() == "--help" ? help_text(program, without_options) : version_line();
    return answer;
}

int print_command_line_answer(const CommandLineAnswer& answer) {
    write_all(stdout, answer.standard_output);
    write_all(stderr, answer.standard_error);
    return answer.exit_status;
}

}  // namespace vakr::desktop
