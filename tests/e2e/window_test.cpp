// The real window program under Xvfb against the dev service: the page loads from the embedded
// table with the policy header, the bridge round trip works and refuses what it must, a second
// instance and every other failed start say why in a dialog and exit with 101, the engine keeps
// nothing in the program's folder, and closing the window (or SIGTERM) removes every font and
// exits 0. Screenshots of the window with its page and of a failed start's dialog are left in
// the build folder.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/json_read.h"
#include "e2e/support/command_line_options.h"
#include "e2e/support/desktop.h"
#include "e2e/support/world.h"

namespace vakr::e2e {
namespace {

namespace fs = std::filesystem;

const std::string k_title = "VAKR Font Manager \xC2\xB7 \xE6\x96\x87\xE5\xA2\xA8\xE5\x9D\x8A";
// The title of a failed start's dialog.
const std::string k_product = "VAKR Font Manager";

// Without a display the application cannot be built: the start-up failure message and the
// cause on one line, status 101.
TEST(Window, WithoutADisplayStartUpFailsWith101) {
    if (!fs::exists(VAKR_E2E_WINDOW))
        GTEST_SKIP() << "the window shell was not built";
    Session session;  // no DISPLAY or WAYLAND_DISPLAY in it
    Program window(VAKR_E2E_WINDOW, session);
    EXPECT_EQ(window.wait(60s), 101);
    const std::string error = window.standard_error();
    EXPECT_TRUE(error.starts_with(std::string("VAKR 啟動失敗：請檢查設定、現有實例或復原記錄: ")))
        << error;
    EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
    EXPECT_FALSE(fs::exists(session.app_folder())) << "nothing is set up without a window";
}

// The options need no display: they are answered before the toolkit starts.
TEST(Window, CommandLineOptionsAnswerWithoutADisplay) {
    if (!fs::exists(VAKR_E2E_WINDOW))
        GTEST_SKIP() << "the window shell was not built";
    expect_command_line_options(
        "vakr-font-manager", [](const Session& session, const std::vector<std::string>& arguments) {
            return std::make_unique<Program>(VAKR_E2E_WINDOW, session, arguments);
        });
}

class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!fs::exists(VAKR_E2E_WINDOW))
            GTEST_SKIP() << "the window shell was not built";
        desktop_ = std::make_unique<Desktop>(world_.session());
        world_.session().extra["VAKR_TEST_PROBE"] = probe_path().string();
    }

    fs::path probe_path() { return world_.session().root() / "probe.json"; }

    // The probe's findings (first line, JSON) and the policy sent with the page (second line).
    std::pair<std::string, std::string> wait_for_probe() {
        for (int i = 0; i < 600 && !fs::exists(probe_path()); ++i)
            std::this_thread::sleep_for(100ms);
        std::ifstream file(probe_path());
        std::string findings, policy;
        std::getline(file, findings);
        std::getline(file, policy);
        return {findings, policy};
    }

    std::string string_member(const base::JsonValue& object, const char* name) {
        const base::JsonValue* value = object.find(name);
        return value && value->is_string() ? value->as_string() : "<absent>";
    }
    bool bool_member(const base::JsonValue& object, const char* name) {
        const base::JsonValue* value = object.find(name);
        return value && value->is_bool() && value->as_bool();
    }

    void screenshot(const std::string& name) {
        const fs::path target = fs::path(VAKR_E2E_SCREENSHOT_DIR) / name;
        Program import("/usr/bin/import", *desktop_->tool_session(),
                       {"-window", "root", target.string()});
        EXPECT_EQ(import.wait(30s), 0) << "screenshot " << target;
    }

    // Runs the X11 window tool with `arguments`; its exit status.
    std::optional<int> window_tool(const std::vector<std::string>& arguments) {
        Program tool(VAKR_E2E_CLOSE_WINDOW, *desktop_->tool_session(), arguments);
        return tool.wait();
    }

    // Waits for a failed start's dialog (titled with the product's name) to show; false after
    // `limit` or when `program` ended first.
    bool wait_for_failure_dialog(Program& program, std::chrono::milliseconds limit = 60s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (window_tool({"--describe", k_product}) == 0)
                return true;
            if (program.wait(200ms))
                return false;
        }
        return false;
    }

    // What the program's folder holds at its top, where the engine kept its data.
    std::vector<std::string> app_folder_entries() {
        std::vector<std::string> found;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(world_.session().app_folder(), error))
            found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    }

    World world_;
    std::unique_ptr<Desktop> desktop_;
};

TEST_F(WindowTest, PageBridgeAndPolicyThenCloseRemovesEveryFont) {
    Program window(VAKR_E2E_WINDOW, world_.session());
    auto [findings, policy] = wait_for_probe();
    ASSERT_FALSE(findings.empty())
        << "the page never ran the probe; stderr: " << window.standard_error();
    auto probe = base::parse_json(findings);
    ASSERT_TRUE(probe && probe->is_object()) << findings;

    EXPECT_TRUE(bool_member(*probe, "hasShell")) << findings;
    EXPECT_TRUE(bool_member(*probe, "secure")) << "the page must be a secure context";
    EXPECT_EQ(string_member(*probe, "location"), "vakr://app/index.html");
    EXPECT_TRUE(bool_member(*probe, "snapshotNative")) << "round trip of snapshot: " << findings;
    EXPECT_EQ(string_member(*probe, "setSize"), "Command window.set_size not allowed by ACL");
    EXPECT_EQ(string_member(*probe, "wrongCase"), "command Snapshot not found");
    EXPECT_EQ(string_member(*probe, "badArgs"),
              "invalid args `id` for command `activate`: invalid type: unsigned integer, expected "
              "a string");
    EXPECT_EQ(string_member(*probe, "title"), k_title);
    // The window as configured: 1180 x 820 at scale 1, resizable, with its frame, not maximised.
    const base::JsonValue* size = probe->find("innerSize");
    ASSERT_TRUE(size && size->is_object()) << findings;
    ASSERT_TRUE(size->find("width") && size->find("height")) << findings;
    EXPECT_EQ(size->find("width")->as_unsigned(), 1180u) << findings;
    EXPECT_EQ(size->find("height")->as_unsigned(), 820u) << findings;
    std::vector<std::string> flags;
    if (const base::JsonValue* list = probe->find("flags"); list && list->is_array()) {
        for (const auto& item : list->items())
            flags.push_back(item.is_string() ? item.as_string() : "?");
    }
    EXPECT_EQ(flags, (std::vector<std::string>{"is_resizable=true", "is_maximizable=true",
                                               "is_minimizable=true", "is_closable=true",
                                               "is_decorated=true", "is_maximized=false",
                                               "is_fullscreen=false", "is_always_on_top=false"}))
        << findings;
    EXPECT_EQ(string_member(*probe, "eval"), "refused") << "the policy forbids evaluated text";
    EXPECT_EQ(string_member(*probe, "fetch"), "refused") << "the page reaches no network";
    // The engine enforces the header: no inline script, frame or object; data images and
    // inline style attributes are allowed.
    EXPECT_EQ(string_member(*probe, "inlineScript"), "refused") << findings;
    EXPECT_EQ(string_member(*probe, "dataImage"), "loaded") << findings;
    EXPECT_EQ(string_member(*probe, "inlineStyle"), "rgb(1, 2, 3)") << findings;
    std::vector<std::string> violations;
    if (const base::JsonValue* list = probe->find("violations"); list && list->is_array()) {
        for (const auto& item : list->items())
            violations.push_back(item.is_string() ? item.as_string() : "?");
    }
    for (const char* directive : {"frame-src", "object-src"}) {
        EXPECT_NE(std::find(violations.begin(), violations.end(), directive), violations.end())
            << directive << " not enforced: " << findings;
    }
    EXPECT_TRUE(std::any_of(violations.begin(), violations.end(),
                            [](const std::string& d) { return d.starts_with("script-src"); }))
        << "inline script not reported: " << findings;
    EXPECT_EQ(string_member(*probe, "activated"), "free-demo-sans") << findings;

    // The policy header of the page: the fixed text with the script's digest source.
    const std::string head = "default-src 'self'; script-src 'self' 'sha256-";
    EXPECT_TRUE(policy.starts_with(head)) << policy;
    const auto end = policy.find("=';", head.size());
    ASSERT_NE(end, std::string::npos) << policy;
    EXPECT_EQ(policy.substr(end + 3),
              " style-src 'self' 'unsafe-inline'; font-src 'self'; img-src 'self' data:; "
              "connect-src ipc: http://ipc.localhost; object-src 'none'; base-uri 'self'; "
              "frame-src 'none'");

    EXPECT_EQ(world_.session().listed_fonts().size(), 1u);
    std::this_thread::sleep_for(1500ms);  // let the page draw its first snapshot
    screenshot("e2e-window.png");

    // A second instance is refused, says so in a dialog and on standard error, and leaves the
    // first alone.
    Program second(VAKR_E2E_WINDOW, world_.session());
    ASSERT_TRUE(wait_for_failure_dialog(second)) << second.standard_error();
    screenshot("e2e-window-second-start.png");
    EXPECT_EQ(window_tool({k_product}), 0) << "the dialog cannot be closed";
    EXPECT_EQ(second.wait(60s), 101);
    EXPECT_EQ(second.standard_error(),
              "error while setting up the application: " + k_already_open + "\n");

    // What the window tells the window manager: its minimum size, no maximum, and the icon.
    Session closer;
    closer.extra["DISPLAY"] = desktop_->display();
    {
        Program describe(VAKR_E2E_CLOSE_WINDOW, closer, {"--describe", k_title});
        EXPECT_EQ(describe.read_line(20s), "min=860x640 max=none icon=yes");
        EXPECT_EQ(describe.wait(), 0);
    }

    // The window manager's close request: refused, fonts removed, exit status 0.
    Program close(VAKR_E2E_CLOSE_WINDOW, closer, {k_title});
    EXPECT_EQ(close.wait(), 0) << "no window titled " << k_title;
    EXPECT_EQ(window.wait(60s), 0) << window.standard_error();
    EXPECT_TRUE(world_.session().listed_fonts().empty());
    EXPECT_TRUE(world_.session().journal_ids("free-fonts").empty());
}

// The engine keeps nothing on disk: the program's folder is this user's alone from the first
// start on and holds only the program's own files; what earlier versions' engine left there
// goes at the next start, and the folder they left readable by all is made private again.
TEST_F(WindowTest, TheEngineKeepsNothingInTheProgramsFolder) {
    const std::vector<std::string> own = {"device-id", "free-fonts", "managed-fonts"};
    const fs::path folder = world_.session().app_folder();
    for (bool earlier_version : {false, true}) {
        SCOPED_TRACE(earlier_version ? "after an earlier version" : "first start");
        if (earlier_version) {
            fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read |
                                        fs::perms::others_exec);
            vakr::testing::write_file(folder / "hsts-storage.sqlite", "SQLite format 3");
            fs::create_directories(folder / "storage" / "default");
            vakr::testing::write_file(folder / "storage" / "default" / "salt", "x");
            fs::create_directories(folder / "mediakeys" / "v1");
        } else {
            ASSERT_FALSE(fs::exists(folder));
        }
        Program window(VAKR_E2E_WINDOW, world_.session());
        auto [findings, policy] = wait_for_probe();
        ASSERT_NE(findings.find("\"activated\":\"free-demo-sans\""), std::string::npos)
            << findings << window.standard_error();
        EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
        EXPECT_EQ(app_folder_entries(), own);
        EXPECT_EQ(window_tool({k_title}), 0);
        EXPECT_EQ(window.wait(60s), 0) << window.standard_error();
        EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
        EXPECT_EQ(app_folder_entries(), own);
        EXPECT_FALSE(fs::exists(world_.session().root() / "cache" / "com.vakr.fontmanager"))
            << "the engine kept a disk cache";
        fs::remove(probe_path());
    }
}

// A start that fails for any other reason says why in the same dialog, then exits with 101.
TEST_F(WindowTest, AFailedStartShowsItsReasonInADialog) {
    // The program's folder cannot be made: a file stands in its place.
    fs::create_directories(world_.session().app_folder().parent_path());
    vakr::testing::write_file(world_.session().app_folder(), "not a folder");
    Program window(VAKR_E2E_WINDOW, world_.session());
    ASSERT_TRUE(wait_for_failure_dialog(window)) << window.standard_error();
    screenshot("e2e-window-failed-start.png");
    EXPECT_EQ(window_tool({k_product}), 0);
    EXPECT_EQ(window.wait(60s), 101);
    const std::string error = window.standard_error();
    EXPECT_TRUE(error.starts_with("error while setting up the application: ")) << error;
    EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
}

TEST_F(WindowTest, SigtermRemovesEveryFontAndExitsZero) {
    Program window(VAKR_E2E_WINDOW, world_.session());
    auto [findings, policy] = wait_for_probe();
    ASSERT_NE(findings.find("\"activated\":\"free-demo-sans\""), std::string::npos) << findings;
    EXPECT_EQ(world_.session().listed_fonts().size(), 1u);
    window.signal(SIGTERM);
    EXPECT_EQ(window.wait(60s), 0) << window.standard_error();
    EXPECT_TRUE(world_.session().listed_fonts().empty());
}

}  // namespace
}  // namespace vakr::e2e
