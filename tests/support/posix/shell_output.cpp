/*
 * Runs the command through popen and collects its standard output in pieces of up to 4096 bytes
 * until end of file. The exit status returned by pclose is discarded.
 */
#include "support/posix/shell_output.h"

#include <array>
#include <cstdio>

namespace vakr::testing {

std::string shell_output(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return out;
    std::array<char, 4096> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr)
        out += buffer.data();
    ::pclose(pipe);
    return out;
}

}  // namespace vakr::testing
