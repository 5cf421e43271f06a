// Fonts in the programs of a Linux session, as a user feels it.
//
// font_change_seen_seconds: on a desktop of its own (Xvfb, a D-Bus session, gsd-xsettings), a
// GTK 3 program that is already running lists Pango's families every 200 ms while the headless
// program activates and deactivates three free fonts of families of their own; the figure is
// the worst of the six changes, from the command's call to the probe showing the new state.
//
// fc_list_after_change_vs_no_fonts: the first fc-list after a change of the session folder with
// 500 linked fonts, against the same with none (the least of five rounds each), both after the
// program's font-change broadcast has done its work. The same with the links changed behind the
// program's back (no cache refresh) is printed beside it: that is what the refresh spares.
//
// Command-line arguments are ignored (scripts/bench passes Google Benchmark's).

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "base/sha256.h"
#include "e2e/support/settings_desktop.h"
#include "e2e/support/world.h"
#include "integration/support/real_font.h"
#include "platform/font_registry.h"
#include "platform/posix/font_change_follow_up.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using std::chrono::system_clock;

constexpr int kLinked = 500;
constexpr int kRounds = 5;

// The least of a few rounds: the machine's own noise only ever adds.
double least(const std::vector<double>& values) {
    return *std::min_element(values.begin(), values.end());
}

// The worst of the six changes, in seconds; negative when a change was not seen within 20 s.
double font_change_seen_seconds() {
    vakr::e2e::World world;
    const std::vector<std::pair<std::string, std::u16string>> fonts = {
        {"free-bench-alpha", u"VAKR Bench Alpha"},
        {"free-bench-beta", u"VAKR Bench Beta"},
        {"free-bench-gamma", u"VAKR Bench Gamma"}};
    std::string list = "[";
    for (const auto& [id, family] : fonts) {
        const std::string name(family.begin(), family.end());  // ASCII
        const std::string file = vakr::testing::real_font_named(family);
        world.service().put_font(id, file);
        list += std::string(list.size() > 1 ? "," : "") + R"({"id":")" + id + R"(","sha256":")" +
                vakr::base::sha256_hex(file) + R"(","bytes":)" + std::to_string(file.size()) +
                R"(,"name":")" + name + R"(","family":")" + name + R"(","familyId":")" + id +
                R"(","familyName":")" + name +
                R"(","styleName":"Regular","category":"黑體","description":"",)"
                R"("specimen":"Aa","demo":true,"version":"1.000","author":"VAKR bench",)"
                R"("license":"SIL Open Font License 1.1","licenseText":"OFL",)"
                R"("sourceText":"DejaVu Sans, renamed","weight":400})";
    }
    world.service().set_free_fonts_json(list + "]");

    vakr::e2e::Bridge bridge(world.start_headless());
    // The first refresh after start-up fetches the free-font list.
    for (int i = 0; i < 100; ++i) {
        if (bridge.call("snapshot").body.find(fonts.back().first) != std::string::npos)
            break;
        std::this_thread::sleep_for(100ms);
    }
    vakr::e2e::SettingsDesktop desktop(world.session(), "VAKR Bench");
    double worst = 0;
    for (const auto& [id, family] : fonts) {
        const std::string name(family.begin(), family.end());
        for (const bool activate : {true, false}) {
            const auto changed = system_clock::now();
            bridge.call(activate ? "activate_free" : "deactivate_free",
                        R"({"id":")" + id + R"("})");
            const auto shown = desktop.wait_for(activate ? name : "", 20s);
            if (!shown)
                return -1;
            const double seconds = std::chrono::duration<double>(*shown - changed).count();
            std::printf("  %s %s: seen after %.2f s\n", activate ? "activate" : "deactivate",
                        name.c_str(), seconds);
            worst = std::max(worst, seconds);
        }
    }
    return worst;
}

double fc_list_ms() {
    const auto start = std::chrono::steady_clock::now();
    if (std::system("fc-list >/dev/null 2>&1") != 0)
        return -1;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

struct FcListFigures {
    double none_ms, linked_ms, linked_without_refresh_ms;
};

FcListFigures fc_list_figures() {
    vakr::testing::TempDir dir;
    for (const char* name : {"XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "HOME"}) {
        fs::create_directories(dir / name);
        ::setenv(name, (dir / name).c_str(), 1);
    }
    fs::permissions(dir / "XDG_RUNTIME_DIR", fs::perms::owner_all, fs::perm_options::replace);
    // The system's configuration with the user's cache first, as any user but root has it
    // (root would write into /var/cache/fontconfig, where the program does not refresh).
    vakr::testing::write_file(
        dir / "fonts.conf",
        "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
        "<fontconfig>\n  <cachedir prefix=\"xdg\">fontconfig</cachedir>\n"
        "  <include ignore_missing=\"yes\">/etc/fonts/fonts.conf</include>\n</fontconfig>\n");
    ::setenv("FONTCONFIG_FILE", (dir / "fonts.conf").c_str(), 1);
    fs::create_directories(dir / "store");
    fs::copy_file(VAKR_DEJAVU_SANS, dir / "store" / "0.ttf");
    std::vector<fs::path> files = {dir / "store" / "0.ttf"};
    for (int i = 1; i < kLinked; ++i) {
        files.push_back(dir / "store" / (std::to_string(i) + ".ttf"));
        fs::create_hard_link(files[0], files.back());
    }
    (void)vakr::platform::prepare_session_fonts();
    auto registry = vakr::platform::make_session_font_registry();
    auto& follow_up = vakr::platform::posix::session_follow_up();
    const auto change = [&](const fs::path& file, bool add) {
        if (add)
            (void)registry->add_font_resource(file);
        else
            (void)registry->remove_font_resource(file);
        registry->broadcast_font_change();
    };

    std::vector<double> none, linked, stale;
    fc_list_ms();  // the system's caches into memory
    for (int r = 0; r < kRounds; ++r) {
        change(files[0], true);
        change(files[0], false);
        follow_up.wait_idle(60s);
        none.push_back(fc_list_ms());
    }
    for (const auto& file : files)
        change(file, true);
    for (int r = 0; r < kRounds; ++r) {
        change(files[r], false);
        change(files[r], true);
        follow_up.wait_idle(60s);
        linked.push_back(fc_list_ms());
    }
    // Behind the program's back: a link's own removal and return, no broadcast.
    const fs::path folder = dir / "XDG_RUNTIME_DIR" / "vakr-fonts";
    for (int r = 0; r < kRounds; ++r) {
        const fs::path some = fs::directory_iterator(folder)->path();
        const fs::path target = fs::read_symlink(some);
        fs::remove(some);
        fs::create_symlink(target, some);
        stale.push_back(fc_list_ms());
    }
    ::unsetenv("FONTCONFIG_FILE");
    return {least(none), least(linked), least(stale)};
}

}  // namespace

int main() {
    if (!vakr::e2e::settings_desktop_available()) {
        std::printf("skipped: needs gsd-xsettings (gnome-settings-daemon) and dbus-daemon\n");
        return 0;
    }
    try {
        const double worst = font_change_seen_seconds();
        std::printf("font change seen by a running GTK program: worst of six %.2f s\n", worst);
        std::printf("FIGURE font_change_seen_seconds %.2f\n", worst);
    } catch (const std::exception& e) {
        std::printf("font_change_seen_seconds: %s\n", e.what());
    }
    const FcListFigures f = fc_list_figures();
    std::printf(
        "first fc-list after a change: %.1f ms with %d session fonts, %.1f ms with none; "
        "%.1f ms with %d when the cache was not refreshed\n",
        f.linked_ms, kLinked, f.none_ms, f.linked_without_refresh_ms, kLinked);
    std::printf("FIGURE fc_list_after_change_without_refresh_vs_no_fonts %.2f\n",
                f.linked_without_refresh_ms / f.none_ms);
    std::printf("FIGURE fc_list_after_change_vs_no_fonts %.2f\n", f.linked_ms / f.none_ms);
    return 0;
}
