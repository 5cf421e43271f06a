#include "platform/win32/command_line.h"

namespace vakr::platform::win32 {
namespace {

void append_argument(std::string& line, const std::string& argument) {
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) {
        line += argument;
        return;
    }
    // Inside quotes, backslashes are literal unless a quote follows them: then each one is
    // doubled, and the quote itself escaped.
    line += '"';
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            line.append(backslashes * 2 + 1, '\\');
        } else {
            line.append(backslashes, '\\');
        }
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, '\\');
    line += '"';
}

}  // namespace

std::string quote_command_line(const std::string& program,
                               const std::vector<std::string>& arguments) {
    // The program name is read up to the next space, or between quotes without any escapes;
    // a Windows file name holds no quote.
    std::string line;
    if (program.find_first_of(" \t") != std::string::npos) {
        line = '"' + program + '"';
    } else {
        line = program;
    }
    for (const auto& argument : arguments) {
        line += ' ';
        append_argument(line, argument);
    }
    return line;
}

}  // namespace vakr::platform::win32
