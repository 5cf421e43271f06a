#pragma once
// The per-user folders the program keeps its files in.

#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace vakr::platform {

// The user's local application data folder joined with `identifier`. On Linux that is
// $XDG_DATA_HOME (when set to an absolute path), else ~/.local/share. The folder is not
// created here.
Result<std::filesystem::path> local_app_data_folder(std::string_view identifier);

}  // namespace vakr::platform
