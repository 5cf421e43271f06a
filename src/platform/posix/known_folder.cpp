/*
 * Builds the per-user data folder from XDG_DATA_HOME when it is absolute, else from the home
 * folder plus .local/share, then appends the identifier; nothing is created on disk. The home
 * folder comes from HOME when it is absolute, else from the password entry of the real user ID.
 */
#include "platform/known_folder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace vakr::platform {
namespace {

std::filesystem::path home_folder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
        return home;
    // Without HOME, the password database still knows the user's home.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system sets no size; 16384 bytes is used then.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/') {
        return found->pw_dir;
    }
    // An empty path tells the caller that no home was found.
    return {};
}

}  // namespace

Result<std::filesystem::path> local_app_data_folder(std::string_view identifier) {
    // An identifier that is empty, holds a slash, or is . or .. would not name a single folder
    // inside the base, so it is refused.
    if (identifier.empty() || identifier.find('/') != std::string_view::npos || identifier == "." ||
        identifier == "..") {
        return fail("無法取得本機應用程式資料夾");
    }
    // A relative XDG_DATA_HOME is invalid and ignored.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/') {
        return std::filesystem::path(data) / std::string(identifier);
    }
    auto home = home_folder();
    if (home.empty())
        return fail("無法取得本機應用程式資料夾");
    return home / ".local" / "share" / std::string(identifier);
}

}  // namespace vakr::platform
