#pragma once
// The fixed application configuration: identity, the one window, the page's content security
// policy, the permission grant and the embedded front-end files. Built once at start-up.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/version.h"
#include "desktop/asset_table.h"

namespace vakr::desktop {

inline constexpr std::string_view k_product_name = "VAKR Font Manager";
inline constexpr std::string_view k_version = kAppVersion;
inline constexpr std::string_view k_identifier = "com.vakr.fontmanager";
inline constexpr std::string_view k_package_name = "vakr-font-manager";
inline constexpr std::string_view k_window_label = "main";
inline constexpr std::string_view k_window_title = "VAKR Font Manager · 文墨坊";

// The policy text; the shell adds the table's digest sources to script-src.
inline constexpr std::string_view k_content_security_policy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; font-src 'self'; "
    "img-src 'self' data:; connect-src ipc: http://ipc.localhost; object-src 'none'; "
    "base-uri 'self'; frame-src 'none'";

struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre_release;
};

// Parses "MAJOR.MINOR.PATCH[-PRE]" (no build metadata needed here).
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

struct PackageInfo {
    std::string name;  // the product name
    SemanticVersion version;
    std::string authors;
    std::string package_name;
};

struct WindowConfig {
    std::string label;
    std::string url;  // the page, from the table
    std::string title;
    int width = 0;
    int height = 0;
    int min_width = 0;
    int min_height = 0;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool decorations = true;
    bool shadow = true;
    bool visible = true;
    bool focus = true;
    bool fullscreen = false;
    bool maximized = false;
    bool transparent = false;
    bool always_on_top = false;
    bool always_on_bottom = false;
    bool visible_on_all_workspaces = false;
    bool content_protected = false;
    bool skip_taskbar = false;
    bool center = false;
    bool drag_drop = true;
    bool zoom_hotkeys = false;
    bool incognito = false;
    bool javascript = true;
    bool autofill = true;
    bool devtools = false;
};

// One facility of the shell and the commands the page is granted on it.
struct FacilityGrant {
    std::string facility;  // "window"
    std::vector<std::string> commands;
};

// The grant for window `main`, local content only, no scopes and nothing denied. The
// program's own commands need no entry: a name without a facility prefix goes straight to the
// command dispatcher.
struct PermissionGrant {
    std::string window_pattern;  // a glob over window labels
    bool local_content_only = true;
    std::vector<FacilityGrant> facilities;

    // Whether `facility.command` from window `label` is granted.
    bool allows(std::string_view window_label, std::string_view qualified_command) const;
    std::size_t command_count() const;
};

// Matches `*` and `?` wildcards over the whole text.
bool glob_match(std::string_view pattern, std::string_view text);

struct AppContext {
    std::string product_name;
    std::string version;
    std::string identifier;
    PackageInfo package;
    WindowConfig window;
    std::string content_security_policy;
    std::string dev_url;  // development builds only; this build never contacts it
    std::string frontend_dist;
    std::vector<std::string> icons;
    PermissionGrant grant;
    std::shared_ptr<const AssetTable> assets;
    std::optional<std::string> window_icon_png;  // none: the shell's own default

    // The policy for the HTML page at `path`: the text with the page's digest sources added to
    // script-src.
    std::string policy_for(std::string_view path) const;
};

// Assembles the context. Built-in values that fail to parse are a programming error and make
// the result an error (the configuration thread reports it).
Result<AppContext> build_app_context(AssetTable table);

}  // namespace vakr::desktop
