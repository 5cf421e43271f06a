// The fixed configuration: window, policy text, the permission grant and its matching rules.

#include <gtest/gtest.h>

#include <set>

#include "desktop/app_context.h"
#include "desktop/asset_table.h"

namespace vakr::desktop {
namespace {

// Builds the context from an empty asset table, so every check that uses it sees only the fixed
// configuration, with no script digests added. EXPECT_TRUE is used rather than ASSERT_TRUE because
// gtest's ASSERT macros only work in functions returning void.
AppContext context() {
    auto built = build_app_context(AssetTable(std::span<const AssetEntry>{}));
    EXPECT_TRUE(built);
    return std::move(*built);
}

TEST(AppContext, IdentityAndWindow) {
    const AppContext c = context();
    EXPECT_EQ(c.product_name, "VAKR Font Manager");
    EXPECT_EQ(c.identifier, "com.vakr.fontmanager");
    EXPECT_EQ(c.package.package_name, "vakr-font-manager");
    EXPECT_EQ(c.package.version.major, 0u);
    EXPECT_EQ(c.package.version.minor, 2u);
    EXPECT_EQ(c.package.version.patch, 0u);
    EXPECT_EQ(c.package.version.pre_release, "beta.5");
    EXPECT_EQ(c.window.label, "main");
    // The expected title is written as raw UTF-8 byte escapes, so the comparison is byte for byte
    // whatever the source file's encoding.
    EXPECT_EQ(c.window.title, "VAKR Font Manager \xC2\xB7 \xE6\x96\x87\xE5\xA2\xA8\xE5\x9D\x8A");
    EXPECT_EQ(c.window.width, 1180);
    EXPECT_EQ(c.window.height, 820);
    EXPECT_EQ(c.window.min_width, 860);
    EXPECT_EQ(c.window.min_height, 640);
    EXPECT_TRUE(c.window.resizable && c.window.maximizable && c.window.closable);
    EXPECT_FALSE(c.window.fullscreen || c.window.maximized || c.window.always_on_top ||
                 c.window.devtools || c.window.incognito || c.window.zoom_hotkeys);
    EXPECT_FALSE(c.window_icon_png) << "an empty table has no icon: the shell's default is used";
}

// The program's version (which the sign-in sends too) and the one the page shows are one value.
TEST(AppContext, VersionIsOneValueEverywhere) {
    EXPECT_EQ(context().version, "0.2.0-beta.5");
    // Uses the table built into the program rather than the empty one, because only that table
    // carries the page's scripts.
    AssetTable table(embedded_asset_entries());
    std::size_t scripts = 0;
    for (const auto& entry : table.entries()) {
        // Matching on a prefix also accepts a mime that carries parameters, such as
        // "text/javascript; charset=utf-8".
        if (!entry.mime.starts_with("text/javascript"))
            continue;
        ++scripts;
        auto body = table.lookup(entry.path);
        ASSERT_TRUE(body) << entry.path;
        // k_version is searched as a plain substring of the decoded body, so any occurrence
        // anywhere in the script counts.
        EXPECT_NE(body->find(k_version), std::string::npos) << entry.path;
    }
    // The skip comes after the loop, so a table that has scripts still fails on any mismatch,
    // while one with none reports a skip instead of passing with nothing checked.
    if (scripts == 0)
        GTEST_SKIP() << "built with the placeholder page: no script to compare";
}

TEST(AppContext, PolicyTextIsExact) {
    // The whole policy is compared character for character, so reordering directives or changing
    // their spacing fails even if the meaning stays the same.
    EXPECT_EQ(context().content_security_policy,
              "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
              "font-src 'self'; img-src 'self' data:; connect-src ipc: http://ipc.localhost; "
              "object-src 'none'; base-uri 'self'; frame-src 'none'");
    // No script in the table: nothing is added.
    EXPECT_EQ(context().policy_for("/index.html"), k_content_security_policy);
}

TEST(AppContext, GrantHoldsNinetyThreeFacilityCommandsOnNineFacilities) {
    const AppContext c = context();
    // The count alone cannot reveal a repeated command. Together with the set below, 93 listed and
    // 93 distinct means no "facility.command" pair appears twice.
    EXPECT_EQ(c.grant.command_count(), 93u);
    EXPECT_EQ(c.grant.facilities.size(), 9u);
    std::set<std::string> unique;
    for (const auto& facility : c.grant.facilities) {
        for (const auto& command : facility.commands)
            unique.insert(facility.facility + "." + command);
    }
    EXPECT_EQ(unique.size(), 93u) << "no command is listed twice";
}

TEST(AppContext, GrantAllowsOnlyListedCommandsOnWindowMain) {
    const AppContext c = context();
    struct Case {
        const char* window;
        const char* command;
        bool allowed;
    };
    // Matching is exact. Wrong case, a trailing space, a bare name with no facility, and any
    // window other than "main" (even "main2") are all refused. Only the listed commands of a
    // facility pass: "window.title" is allowed but "window.close" is not.
    const Case cases[] = {
        {"main", "window.title", true},
        {"main", "window.is_maximized", true},
        {"main", "window.toggle_maximize", true},
        {"main", "window.announce", true},
        {"main", "app.version", true},
        {"main", "webview.toggle_devtools", true},
        {"main", "window.set_size", false},
        {"main", "window.close", false},
        {"main", "window.destroy", false},
        {"main", "webview.set_zoom", false},
        {"main", "shell.open", false},
        {"main", "Window.title", false},
        {"main", "window.title ", false},
        {"main", "snapshot", false},  // no prefix: not a facility command at all
        {"other", "window.title", false},
        {"main2", "window.title", false},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(c.grant.allows(k.window, k.command), k.allowed) << k.window << " " << k.command;
    }
}

TEST(AppContext, GlobMatching) {
    struct Case {
        const char* pattern;
        const char* text;
        bool match;
    };
    // Per these cases, '*' matches any run, including an empty one, and '?' matches exactly one
    // character. The whole text must be consumed, so "main" does not match "mainx", and an empty
    // pattern matches only empty text.
    const Case cases[] = {
        {"main", "main", true},   {"main", "mai", false},   {"main", "mainx", false},
        {"m*", "main", true},     {"*n", "main", true},     {"m?in", "main", true},
        {"*", "", true},          {"", "", true},           {"", "x", false},
        {"a*b*c", "aXbYc", true}, {"a*b*c", "aXbY", false}, {"**", "abc", true},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(glob_match(k.pattern, k.text), k.match) << k.pattern << " ~ " << k.text;
    }
}

TEST(AppContext, SemanticVersionParsing) {
    struct Case {
        const char* text;
        bool ok;
        std::uint64_t major, minor, patch;
        const char* pre;
    };
    // Exactly three numeric parts are required. A leading zero, a missing or a fourth part,
    // letters, an empty string, or a '-' with nothing after it are refused. "1.10.3" shows that
    // each part is a number, not a single digit.
    const Case cases[] = {
        {"0.2.0-beta.5", true, 0, 2, 0, "beta.5"},
        {"1.10.3", true, 1, 10, 3, ""},
        {"1.2", false, 0, 0, 0, ""},
        {"1.2.3.4", false, 0, 0, 0, ""},
        {"01.2.3", false, 0, 0, 0, ""},
        {"1.2.3-", false, 0, 0, 0, ""},
        {"a.b.c", false, 0, 0, 0, ""},
        {"", false, 0, 0, 0, ""},
    };
    for (const auto& k : cases) {
        auto v = parse_semantic_version(k.text);
        // The verdict is asserted before any field is read, so a wrong verdict stops the test
        // instead of reading fields of an absent value.
        ASSERT_EQ(v.has_value(), k.ok) << k.text;
        if (!v)
            continue;
        EXPECT_EQ(v->major, k.major);
        EXPECT_EQ(v->minor, k.minor);
        EXPECT_EQ(v->patch, k.patch);
        EXPECT_EQ(v->pre_release, k.pre);
    }
}

}  // namespace
}  // namespace vakr::desktop
