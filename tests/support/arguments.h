#pragma once
// UTF-8 text for arguments and paths, the same on every system. On Windows a narrow argv and
// std::filesystem::path(std::string) both go through the ANSI code page, which cannot hold every
// name; these go through UTF-16 instead. (utf8_arguments needs shell32 on Windows.)

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vakr::testing {

// The program's arguments after its name, as UTF-8, exactly as the system split them.
std::vector<std::string> utf8_arguments(int argc, char** argv);

std::filesystem::path path_from_utf8(std::string_view text);
std::string utf8_of(const std::filesystem::path& path);

}  // namespace vakr::testing
