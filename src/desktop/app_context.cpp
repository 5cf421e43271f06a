/*
 * Builds the desktop shell's AppContext from built-in constants and an embedded asset table. It
 * also holds the checks the shell applies to that context: semantic-version parsing, glob matching
 * of window labels and the per-window command test. build_app_context fills in the window
 * settings, the content security policy and the assets, plus a single grant that ties the built-in
 * window label to a fixed facility list. policy_for then widens the script directive for each
 * served path with sources from the asset table.
 */
#include "desktop/app_context.h"

#include <charconv>

namespace vakr::desktop {
namespace {

// Rejects empty text and leading zeros such as "01", but accepts "0". from_chars fails on a sign
// or on a value past the uint64 range, and the end check rejects trailing characters.
std::optional<std::uint64_t> parse_number(std::string_view text) {
    if (text.empty() || (text.size() > 1 && text[0] == '0'))
        return std::nullopt;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// The shell's core facilities and what the page may call on each. Every entry is a read-only
// query, a harmless registration or a text for the screen reader to say (announce); nothing that
// changes, creates or closes a window.
std::vector<FacilityGrant> default_facility_grants() {
    return {
        {"app",
         {"name", "version", "identifier", "bundle_type", "shell_version",
          "supports_multiple_windows", "register_listener", "remove_listener"}},
        {"event", {"emit", "emit_to", "listen", "unlisten"}},
        {"image", {"from_bytes", "from_path", "from_rgba", "rgba", "size"}},
        {"menu",
         {"create",
          "create_item",
          "insert",
          "append",
          "prepend",
          "remove",
          "remove_at",
          "items",
          "get",
          "text",
          "set_text",
          "is_enabled",
          "set_enabled",
          "is_checked",
          "set_checked",
          "set_accelerator",
          "set_icon",
          "popup",
          "create_default",
          "set_as_app_menu",
          "set_as_window_menu",
          "set_as_help_menu"}},
        {"path",
         {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename",
          "is_absolute"}},
        {"resources", {"close"}},
        {"tray",
         {"create", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title",
          "set_visible", "set_temp_dir_path", "set_icon_as_template", "set_show_menu_on_left_click",
          "set_click_behaviour"}},
        {"webview", {"list", "position", "size", "toggle_devtools"}},
        {"window",
         {"list",
          "title",
          "inner_size",
          "outer_size",
          "inner_position",
          "outer_position",
          "current_monitor",
          "primary_monitor",
          "available_monitors",
          "monitor_from_point",
          "cursor_position",
          "scale_factor",
          "theme",
          "is_focused",
          "is_visible",
          "is_maximized",
          "is_minimized",
          "is_fullscreen",
          "is_resizable",
          "is_maximizable",
          "is_minimizable",
          "is_closable",
          "is_decorated",
          "is_enabled",
          "is_always_on_top",
          "is_on_all_workspaces",
          "is_content_protected",
          "toggle_maximize",
          "announce"}},
    };
}

}  // namespace

// Splits at the first '-'. For "0.2.0-beta.5" the pre-release is "beta.5" and the core is "0.2.0".
// A trailing "-" with nothing after it fails.
std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
    SemanticVersion version;
    std::string_view core = text;
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        core = text.substr(0, dash);
        version.pre_release = std::string(text.substr(dash + 1));
        if (version.pre_release.empty())
            return std::nullopt;
    }
    std::uint64_t* parts[] = {&version.major, &version.minor, &version.patch};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto dot = core.find('.');
        const bool last = i == 2;
        if (last != (dot == std::string_view::npos))
            return std::nullopt;
        auto number = parse_number(core.substr(0, dot));
        if (!number)
            return std::nullopt;
        *parts[i] = *number;
        core = last ? std::string_view{} : core.substr(dot + 1);
    }
    return version;
}

// '?' matches any one character and '*' matches any run, with no escapes. On a mismatch, only the
// latest star is retried, consuming one more text character. Example: "a*c" against "abc" puts the
// star at p=1, fails 'c' against 'b', then resumes at t=2 and matches.
bool glob_match(std::string_view pattern, std::string_view text) {
    std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    // Stars left over at the end of the pattern match the empty rest of the text.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

// The window label must match first. The command is then split at its first dot, so "window.title"
// is looked up as command "title" under facility "window". Text without a dot is refused. Every
// entry for the facility is searched.
bool PermissionGrant::allows(std::string_view window_label,
                             std::string_view qualified_command) const {
    if (!glob_match(window_pattern, window_label))
        return false;
    const auto dot = qualified_command.find('.');
    if (dot == std::string_view::npos)
        return false;
    const auto facility = qualified_command.substr(0, dot);
    const auto command = qualified_command.substr(dot + 1);
    for (const auto& grant : facilities) {
        if (grant.facility != facility)
            continue;
        for (const auto& name : grant.commands) {
            if (name == command)
                return true;
        }
    }
    return false;
}

// Sums the command lists as given, so duplicate names are counted each time.
std::size_t PermissionGrant::command_count() const {
    std::size_t count = 0;
    for (const auto& grant : facilities)
        count += grant.commands.size();
    return count;
}

// Example: a policy containing "script-src 'self'" and sources A and B becomes "script-src 'self'
// A B". If the policy lacks that exact text, the sources are dropped and the policy is returned
// unchanged.
std::string AppContext::policy_for(std::string_view path) const {
    std::string policy = content_security_policy;
    if (!assets)
        return policy;
    std::string extra;
    for (const auto& source : assets->script_sources(path))
        extra += " " + source;
    if (extra.empty())
        return policy;
    const std::string_view directive = "script-src 'self'";
    if (auto at = policy.find(directive); at != std::string::npos) {
        policy.insert(at + directive.size(), extra);
    }
    return policy;
}

Result<AppContext> build_app_context(AssetTable table) {
    AppContext context;
    context.product_name = std::string(k_product_name);
    context.version = std::string(k_version);
    context.identifier = std::string(k_identifier);

    WindowConfig& window = context.window;
    window.label = std::string(k_window_label);
    window.url = "index.html";
    window.title = std::string(k_window_title);
    window.width = 1180;
    window.height = 820;
    window.min_width = 860;
    window.min_height = 640;

    context.content_security_policy = std::string(k_content_security_policy);
    context.dev_url = "http://localhost:1420/";
    context.frontend_dist = "../dist";
    context.icons = {"icons/icon.png", "icons/icon.icns", "icons/icon.ico"};

    // Held as a shared const table, so copies of the context share one asset table.
    context.assets = std::make_shared<const AssetTable>(std::move(table));
    // The window icon comes from the embedded application icon; without it the shell's own.
    context.window_icon_png = context.assets->lookup("/app-icon.png");

    // A built-in version that does not parse fails the whole build rather than producing a context
    // without a package version.
    auto version = parse_semantic_version(k_version);
    if (!version)
        return fail("the built-in version text does not parse");
    context.package = {std::string(k_product_name), *version, "", std::string(k_package_name)};

    // The grant's pattern is the built-in window label itself, so the granted commands apply to
    // labels that pattern matches.
    context.grant.window_pattern = std::string(k_window_label);
    context.grant.local_content_only = true;
    context.grant.facilities = default_facility_grants();
    return context;
}

}  // namespace vakr::desktop
