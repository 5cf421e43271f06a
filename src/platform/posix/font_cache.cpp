#include "platform/posix/font_cache.h"

#include <fontconfig/fontconfig.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>

namespace vakr::platform::posix {
namespace {

namespace fs = std::filesystem;

struct ConfigDeleter {
    void operator()(FcConfig* config) const { FcConfigDestroy(config); }
};
using Config = std::unique_ptr<FcConfig, ConfigDeleter>;

// The nearest folder of `path` (itself or a parent) that exists.
fs::path existing_ancestor(fs::path path) {
    struct stat info {};
    while (!path.empty() && ::stat(path.c_str(), &info) != 0) {
        if (path == path.parent_path())
            break;
        path = path.parent_path();
    }
    return path;
}

// fontconfig writes into the first cache folder of its list that is writable, that it can
// create, or that it can make writable (chmod, which succeeds for the owner and for root).
std::optional<fs::path> target_of(FcConfig* config) {
    FcStrList* list = FcConfigGetCacheDirs(config);
    if (list == nullptr)
        return std::nullopt;
    std::optional<fs::path> target;
    while (const FcChar8* entry = FcStrListNext(list)) {
        const fs::path dir(reinterpret_cast<const char*>(entry));
        struct stat info {};
        if (::access(dir.c_str(), W_OK) == 0) {
            target = dir;
            break;
        }
        if (::stat(dir.c_str(), &info) != 0) {
            const fs::path parent = existing_ancestor(dir.parent_path());
            if (!parent.empty() && ::access(parent.c_str(), W_OK) == 0) {
                target = dir;
                break;
            }
        } else if (info.st_uid == ::geteuid() || ::geteuid() == 0) {
            target = dir;
            break;
        }
    }
    FcStrListDone(list);
    return target;
}

// fontconfig's own rule for the user's cache: XDG_CACHE_HOME, else ~/.cache.
std::optional<fs::path> user_cache_home() {
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr && *xdg != '\0')
        return fs::path(xdg);
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        return fs::path(home) / ".cache";
    return std::nullopt;
}

bool is_inside(const fs::path& path, const fs::path& folder) {
    const fs::path p = path.lexically_normal();
    const fs::path f = folder.lexically_normal();
    auto [end, rest] = std::mismatch(f.begin(), f.end(), p.begin(), p.end());
    // A trailing separator leaves an empty last element.
    return end == f.end() || (std::next(end) == f.end() && end->empty());
}

// The user's own cache folder: inside the user's cache home, and made by the user.
bool is_users_cache(const fs::path& target) {
    const auto home = user_cache_home();
    if (!home || !home->is_absolute() || !is_inside(target, *home))
        return false;
    struct stat info {};
    const fs::path existing = existing_ancestor(target);
    return ::stat(existing.c_str(), &info) == 0 && info.st_uid == ::geteuid();
}

}  // namespace

std::optional<fs::path> font_cache_target() {
    Config config(FcInitLoadConfig());
    if (!config)
        return std::nullopt;
    return target_of(config.get());
}

namespace {

// The user's configuration, as every program of the session loads it (its scan rules shape what
// the cache holds), when fontconfig would keep its caches in the user's own cache folder.
Config users_cache_config() {
    Config config(FcInitLoadConfig());
    if (!config || FcConfigGetSysRoot(config.get()) != nullptr)
        return nullptr;
    const auto target = target_of(config.get());
    if (!target || !is_users_cache(*target))
        return nullptr;
    return config;
}

CacheRefresh write_cache(const fs::path& folder, FcConfig* config) {
    // Forced: a change within the file system's clock tick would leave the time stamp, and so
    // an old cache, looking current.
    FcCache* cache =
        FcDirCacheRead(reinterpret_cast<const FcChar8*>(folder.c_str()), FcTrue, config);
    if (cache == nullptr)
        return CacheRefresh::failed;
    FcDirCacheUnload(cache);
    return CacheRefresh::written;
}

bool holds_nothing(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator entries(folder, ec);
    return ec ? ec == std::errc::no_such_file_or_directory : entries == fs::directory_iterator();
}

}  // namespace

CacheRefresh refresh_font_cache(const fs::path& folder) {
    Config config = users_cache_config();
    if (!config)
        return CacheRefresh::skipped;
    return write_cache(folder, config.get());
}

CacheRefresh settle_font_cache(const fs::path& folder) {
    Config config = users_cache_config();
    if (!config)
        return CacheRefresh::skipped;
    if (!holds_nothing(folder))
        return write_cache(folder, config.get());
    // Every cache folder of the configuration; a file that is not there, or that this user may
    // not delete, is passed over.
    FcDirCacheUnlink(reinterpret_cast<const FcChar8*>(folder.c_str()), config.get());
    return CacheRefresh::removed;
}

}  // namespace vakr::platform::posix
