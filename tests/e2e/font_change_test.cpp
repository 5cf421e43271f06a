// Programs that are already running see the session's fonts as they are: a GTK 3 program under
// GNOME's settings daemon, on a desktop of the test's own, while the headless program activates
// and deactivates free fonts of families of their own.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "base/sha256.h"
#include "e2e/support/settings_desktop.h"
#include "e2e/support/world.h"
#include "integration/support/real_font.h"

namespace vakr::e2e {
namespace {

using std::chrono::system_clock;

struct ProbeFont {
    std::string id;
    std::u16string family;
    std::string family_utf8;
};

const std::vector<ProbeFont> k_fonts = {
    {"free-probe-alpha", u"VAKR Probe Alpha", "VAKR Probe Alpha"},
    {"free-probe-beta", u"VAKR Probe Beta", "VAKR Probe Beta"},
    {"free-probe-gamma", u"VAKR Probe Gamma", "VAKR Probe Gamma"},
};

// The free-font list of the probe fonts, each with the digest and size of its file.
std::string free_list_json(const std::vector<std::string>& files) {
    std::string json = "[";
    for (std::size_t i = 0; i < k_fonts.size(); ++i) {
        const ProbeFont& font = k_fonts[i];
        if (json.size() > 1)
            json += ",";
        json += R"({"id":")" + font.id + R"(","sha256":")" + base::sha256_hex(files[i]) +
                R"(","bytes":)" + std::to_string(files[i].size()) + R"(,"name":")" +
                font.family_utf8 + R"(","family":")" + font.family_utf8 + R"(","familyId":")" +
                font.id + R"(","familyName":")" + font.family_utf8 +
                R"(","styleName":"Regular","category":"黑體","description":"",)"
                R"("specimen":"Aa","demo":true,"version":"1.000","author":"VAKR test",)"
                R"("license":"SIL Open Font License 1.1","licenseText":"OFL",)"
                R"("sourceText":"DejaVu Sans, renamed","weight":400})";
    }
    return json + "]";
}

// Snapshots until the free-font list, which the first refresh after start-up fetches, is in.
bool free_list_loaded(Bridge& bridge) {
    for (int i = 0; i < 100; ++i) {
        if (bridge.call("snapshot").body.find(k_fonts.back().id) != std::string::npos)
            return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

long long epoch_ms(system_clock::time_point at) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
}

double seconds_between(system_clock::time_point from, system_clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// The dev service serves the probe fonts as its free fonts.
void serve_probe_fonts(World& world) {
    std::vector<std::string> files;
    for (const auto& font : k_fonts) {
        files.push_back(vakr::testing::real_font_named(font.family));
        world.service().put_font(font.id, files.back());
    }
    world.service().set_free_fonts_json(free_list_json(files));
}

TEST(FontChange, ARunningGtkProgramSeesEveryChangeTheRightWayRound) {
    if (!settings_desktop_available())
        GTEST_SKIP() << "needs gsd-xsettings (gnome-settings-daemon), dbus-daemon and GTK 3";
    World world;
    serve_probe_fonts(world);

    // The program's start-up writes the fontconfig fragment and its folder, as it would have at
    // an earlier login, so that the settings daemon of this session watches them from its start.
    Bridge bridge(world.start_headless());
    ASSERT_TRUE(free_list_loaded(bridge));
    SettingsDesktop desktop(world.session(), "VAKR Probe");
    ASSERT_EQ(desktop.shown(), "");

    std::vector<double> seen;
    for (const auto& font : k_fonts) {
        SCOPED_TRACE(font.family_utf8);
        auto changed = system_clock::now();
        const Answer activated = bridge.call("activate_free", R"({"id":")" + font.id + R"("})");
        ASSERT_TRUE(activated.ok) << activated.raw;
        auto shown = desktop.wait_for(font.family_utf8, 6s);
        ASSERT_TRUE(shown) << "the activated family was not shown within 6 s; shown: \""
                           << desktop.shown() << "\"; the probe said:\n"
                           << desktop.log() << "activated at " << epoch_ms(changed);
        seen.push_back(seconds_between(changed, *shown));

        changed = system_clock::now();
        const Answer deactivated = bridge.call("deactivate_free", R"({"id":")" + font.id + R"("})");
        ASSERT_TRUE(deactivated.ok) << deactivated.raw;
        shown = desktop.wait_for("", 6s);
        ASSERT_TRUE(shown) << "the removed family was still shown after 6 s; shown: \""
                           << desktop.shown() << "\"; the probe said:\n"
                           << desktop.log() << "deactivated at " << epoch_ms(changed);
        seen.push_back(seconds_between(changed, *shown));
    }
    // A removed family does not come back with a later reload.
    EXPECT_TRUE(desktop.keeps_showing("", 8s))
        << "shown again: " << desktop.shown() << "; the probe said:\n"
        << desktop.log();

    std::string times;
    for (double s : seen)
        times += (times.empty() ? "" : " ") + std::to_string(s);
    std::cout << "seen after (s): " << times << "\n";
    RecordProperty("seen_seconds", times);
    RecordProperty("worst_seconds", std::to_string(*std::max_element(seen.begin(), seen.end())));
}

// The first session in which the program ever runs: the settings daemon started before it, when
// there was no conf.d of the user's to watch, so it watches neither the fragment nor the session
// folder. The program has it reload once it has written the fragment; from then on a running GTK
// program sees the changes as in every later session.
TEST(FontChange, InTheFirstSessionARunningGtkProgramSeesTheChangesToo) {
    if (!settings_desktop_available())
        GTEST_SKIP() << "needs gsd-xsettings (gnome-settings-daemon), dbus-daemon and GTK 3";
    World world;
    serve_probe_fonts(world);
    const ProbeFont& font = k_fonts.front();
    const auto conf_d = world.session().root() / "config" / "fontconfig" / "conf.d";
    ASSERT_FALSE(std::filesystem::exists(conf_d));
    SettingsDesktop desktop(world.session(), "VAKR Probe");
    ASSERT_EQ(desktop.shown(), "");

    Bridge bridge(world.start_headless());
    ASSERT_TRUE(free_list_loaded(bridge));
    // The daemon learns of the fragment from the folder the program makes or touches at its
    // start, which GIO looks for every few seconds while it is missing: a user looks at the
    // window a moment before the first activation.
    ASSERT_TRUE(desktop.wait_for_bump(20s))
        << "the daemon did not react to the program's start; the probe said:\n"
        << desktop.log();
    auto changed = system_clock::now();
    const Answer activated = bridge.call("activate_free", R"({"id":")" + font.id + R"("})");
    ASSERT_TRUE(activated.ok) << activated.raw;
    auto shown = desktop.wait_for(font.family_utf8, 12s);
    ASSERT_TRUE(shown) << "the activated family was not shown within 12 s; the probe said:\n"
                       << desktop.log() << "activated at " << epoch_ms(changed);
    std::cout << "first session: shown after " << seconds_between(changed, *shown) << " s\n";

    changed = system_clock::now();
    const Answer deactivated = bridge.call("deactivate_free", R"({"id":")" + font.id + R"("})");
    ASSERT_TRUE(deactivated.ok) << deactivated.raw;
    shown = desktop.wait_for("", 6s);
    ASSERT_TRUE(shown) << "the removed family was still shown after 6 s; the probe said:\n"
                       << desktop.log() << "deactivated at " << epoch_ms(changed);
    std::cout << "first session: gone after " << seconds_between(changed, *shown) << " s\n";
    bridge.program().send_line(R"({"id":"bye","event":"close"})");
    EXPECT_EQ(bridge.program().wait(), 0);
}

}  // namespace
}  // namespace vakr::e2e
