#pragma once
// The front-end files, stored compressed only, and the script digests their policy needs.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/embedded_assets.h"

namespace vakr::desktop {

class AssetTable {
  public:
    // Digest sources are computed from the decoded bytes of every script entry.
    explicit AssetTable(std::span<const AssetEntry> entries);

    // The decoded bytes of the file at `path` ("/index.html"), or none. Decompresses in full
    // on every call; a stream that does not decode to its recorded size counts as missing.
    std::optional<std::string> lookup(std::string_view path) const;

    // The MIME type of the entry at `path`, or none.
    std::optional<std::string_view> mime(std::string_view path) const;

    // The digest sources to add to the script-src of the HTML page at `path`: the table's list
    // for every page, then the page's own (none of our pages has inline script).
    std::vector<std::string> script_sources(std::string_view html_path) const;

    std::span<const AssetEntry> entries() const { return entries_; }

  private:
    const AssetEntry* find(std::string_view path) const;

    std::vector<AssetEntry> entries_;
    std::vector<std::string> digest_sources_;
};

// A served file: the entry's path, type and decoded bytes.
struct ServedAsset {
    std::string path;
    std::string mime;
    std::string body;
    bool is_html = false;
};

// Resolves a request path of the page's origin: the path, the path + ".html", the path +
// "/index.html", and finally "index.html", so that client-side routes get the skeleton.
std::optional<ServedAsset> serve_asset(const AssetTable& table, std::string_view request_path);

}  // namespace vakr::desktop
