#pragma once
// fontconfig's cache of the session folder. Each link added or removed makes the cache of the
// folder stale, and every fontconfig program that starts afterwards would scan every linked
// font again; refreshing it once here spares them that.

#include <filesystem>
#include <optional>

namespace vakr::platform::posix {

enum class CacheRefresh {
    written,  // the user's own cache of the folder is current
    removed,  // the folder holds nothing, and no cache of it is left in the user's cache
    skipped,  // fontconfig would write it into a folder that is not the user's own cache
    failed,
};

// Scans `folder` and writes its cache, the way fontconfig itself would, with the user's own
// configuration; only when the cache would land in the user's cache folder (under
// XDG_CACHE_HOME, else ~/.cache), never in a system-wide one such as /var/cache/fontconfig
// (the program running as root).
CacheRefresh refresh_font_cache(const std::filesystem::path& folder);

// Before the process ends, or at start-up for what an earlier run left: a cache of the folder
// names its fonts, and every user can read it. So when the folder holds nothing (or is gone) its
// cache is removed; otherwise it is refreshed as above. The same folders only.
CacheRefresh settle_font_cache(const std::filesystem::path& folder);

// The folder fontconfig would write a cache into, with the user's configuration; none when it
// would write none.
std::optional<std::filesystem::path> font_cache_target();

}  // namespace vakr::platform::posix
