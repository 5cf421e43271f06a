/*
 * Copies every command-line argument except argv[0], the program name, into a list of strings.
 */
#include "platform/arguments.h"

namespace vakr::platform {

std::vector<std::string> program_arguments(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    return arguments;
}

}  // namespace vakr::platform
