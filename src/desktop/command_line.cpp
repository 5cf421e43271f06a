#include "desktop/command_line.h"

#include <cstdio>

#include "desktop/app_context.h"

namespace vakr::desktop {
namespace {

// An argument as one line of text: control characters (a newline above all) are written as
// \xNN, so that the report stays the one line it claims to be.
std::string printable(std::string_view argument) {
    static constexpr char k_hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : argument) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            out += "\\x";
            out += k_hex[byte >> 4];
            out += k_hex[byte & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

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
            refused.standard_error = std::string(program) + ": unknown argument \"" +
                                     printable(argument) + "\" (see --help)\n";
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
