// The window as a screen-reader user meets it, on a desktop of its own: a session bus with the
// accessibility bus, openbox, and an AT-SPI client that reads the tree and hears the events a
// screen reader acts on. The page's texts are in the tree, every outcome and every alert is
// announced (object:announcement, which Orca presents), the focus finds a neighbour when its
// card leaves, the window outlives its web process, Ctrl+Q and Ctrl+W close it through the exit
// hand-shake, and a second start shows why it ended and brings the first window back.

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/sha256.h"
#include "e2e/support/desktop.h"
#include "e2e/support/screen_reader.h"
#include "e2e/support/world.h"

namespace vakr::e2e {
namespace {

namespace fs = std::filesystem;

const std::string k_title = "VAKR Font Manager \xC2\xB7 \xE6\x96\x87\xE5\xA2\xA8\xE5\x9D\x8A";
const std::string k_product = "VAKR Font Manager";
// The two free fonts of the scene, by their families' names.
const std::string k_sans = "示範黑體";
const std::string k_serif = "示範明體";

// The engine's web process of the window program `parent`, or none.
std::optional<pid_t> web_process_of(pid_t parent) {
    std::optional<pid_t> found;
    DIR* proc = opendir("/proc");
    if (proc == nullptr)
        return found;
    while (dirent* entry = readdir(proc)) {
        const pid_t pid = std::atoi(entry->d_name);
        if (pid <= 0)
            continue;
        std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
        std::string line;
        std::getline(stat, line);
        // "pid (comm) state ppid ..."
        const auto open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        const std::string comm = line.substr(open + 1, close - open - 1);
        std::istringstream rest(line.substr(close + 2));
        std::string state;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (ppid == parent && comm.starts_with("WebKitWebProces") && state != "Z")
            found = pid;
    }
    closedir(proc);
    return found;
}

bool is_announcement_with(const AccessibleEvent& event, const std::string& text) {
    return event.type == "object:announcement" && event.text.find(text) != std::string::npos;
}

class WindowAccessibilityTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!fs::exists(VAKR_E2E_WINDOW))
            GTEST_SKIP() << "the window shell was not built";
        if (std::string(VAKR_E2E_ATSPI).empty())
            GTEST_SKIP() << "built without libatspi";
        if (!window_manager_available())
            GTEST_SKIP() << "no window manager (openbox)";
        // A second free font, so that a card that leaves the 已啟用 view has a neighbour.
        const fs::path demo = fs::path(VAKR_SOURCE_DIR) / "frontend" / "public" / "demo";
        const std::string sans = vakr::testing::read_file(demo / "demo-sans.ttf");
        const std::string serif = vakr::testing::read_file(demo / "demo-serif.ttf");
        world_.service().put_font("free-demo-serif", serif);
        auto record = [](const std::string& id, const std::string& name, const std::string& family,
                         const std::string& family_name, const std::string& category,
                         const std::string& bytes) {
            return R"({"id":")" + id + R"(","name":")" + name + R"(","family":")" + family +
                   R"(","familyId":")" + id + R"(","familyName":")" + family_name +
                   R"(","styleName":"常規","category":")" + category +
                   R"(","description":"開發服務提供的免費示範字體。","specimen":"永字八法",)"
                   R"("demo":true,"version":"1.000","author":"VAKR demo",)"
                   R"("license":"SIL Open Font License 1.1","licenseText":"SIL OFL 1.1",)"
                   R"("sourceText":"Subset of Noto.","weight":400,"sha256":")" +
                   base::sha256_hex(bytes) + R"(","bytes":)" + std::to_string(bytes.size()) + "}";
        };
        world_.service().set_free_fonts_json(
            "[" + record("free-demo-sans", "免費示範黑體", "VAKR Demo Sans", k_sans, "黑體", sans) +
            "," +
            record("free-demo-serif", "免費示範明體", "VAKR Demo Serif", k_serif, "明體", serif) +
            "]");
        desktop_ = std::make_unique<Desktop>(
            world_.session(), DesktopParts{.accessibility = true, .window_manager = true});
    }

    // Starts the window and waits until its page is in the tree.
    void start() {
        reader_ = std::make_unique<ScreenReader>(world_.session(), k_title);
        window_ = std::make_unique<Program>(VAKR_E2E_WINDOW, world_.session());
        ASSERT_TRUE(reader_->wait_for("push_button", "免費字體*", 120s))
            << "the page never reached the tree; stderr: " << window_->standard_error();
    }

    void show(const std::string& view) {
        ASSERT_TRUE(reader_->press("push_button", view + "*")) << reader_->failure();
    }

    // Presses the `index`-th button named `name` (with the focus on it, as a keyboard user
    // would) and waits for an announcement that holds `expected`.
    void press_and_hear(const std::string& name, int index, const std::string& expected) {
        ASSERT_TRUE(reader_->wait_for("push_button", name)) << name;
        ASSERT_TRUE(reader_->focus("push_button", name, index)) << reader_->failure();
        const std::size_t from = reader_->events().size();
        ASSERT_TRUE(reader_->press("push_button", name, index)) << reader_->failure();
        EXPECT_TRUE(reader_->wait_event(
            from, [&](const AccessibleEvent& e) { return is_announcement_with(e, expected); }))
            << "no announcement with \"" << expected << "\" after " << name << "; heard:\n"
            << reader_->announcements_since(from);
    }

    // Whether some line of the tree names `text` on the screen: the live regions that also
    // say it are visually hidden, and so not showing.
    bool tree_holds(const std::string& text) {
        const auto lines = reader_->tree();
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos &&
                   line.find("\" hidden") == std::string::npos;
        });
    }

    bool wait_tree_holds(const std::string& text, std::chrono::milliseconds limit = 60s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!tree_holds(text)) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(300ms);
        }
        return true;
    }

    void save_tree(const std::string& name) {
        std::ofstream out(fs::path(VAKR_E2E_SCREENSHOT_DIR) / name);
        for (const auto& line : reader_->tree())
            out << line << '\n';
    }

    void screenshot(const std::string& name) {
        const fs::path target = fs::path(VAKR_E2E_SCREENSHOT_DIR) / name;
        Program import("/usr/bin/import", *desktop_->tool_session(),
                       {"-window", "root", target.string()});
        EXPECT_EQ(import.wait(30s), 0) << "screenshot " << target;
    }

    std::optional<int> window_tool(const std::vector<std::string>& arguments,
                                   std::string* first_line = nullptr) {
        Program tool(VAKR_E2E_CLOSE_WINDOW, *desktop_->tool_session(), arguments);
        if (first_line != nullptr)
            *first_line = tool.read_line(20s).value_or("");
        return tool.wait();
    }

    // Kills the web process and waits for the one that takes its place; none when none came.
    std::optional<pid_t> kill_web_process() {
        const auto old = web_process_of(window_->pid());
        if (!old)
            return std::nullopt;
        ::kill(*old, SIGKILL);
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (auto now = web_process_of(window_->pid()); now && *now != *old)
                return now;
            std::this_thread::sleep_for(100ms);
        }
        return std::nullopt;
    }

    // The window manager's close request; the exit hand-shake ends the program with 0.
    void close_and_expect_zero() {
        EXPECT_EQ(window_tool({k_title}), 0);
        EXPECT_EQ(window_->wait(60s), 0) << window_->standard_error();
        EXPECT_TRUE(world_.session().listed_fonts().empty());
    }

    World world_;
    std::unique_ptr<Desktop> desktop_;
    std::unique_ptr<ScreenReader> reader_;
    std::unique_ptr<Program> window_;
};

// The page's request, as the bridge carries it: the window says the text on the accessibility
// bus, answers null, and refuses a call of another shape with a message.
TEST_F(WindowAccessibilityTest, TheWindowSaysWhatThePageAsksItToSay) {
    const fs::path root = world_.session().root();
    const fs::path page = root / "page";
    fs::create_directories(page);
    vakr::testing::write_file(page / "index.html",
                              "<!doctype html><html><head><meta charset=\"utf-8\">"
                              "<script type=\"module\" src=\"page.js\"></script></head>"
                              "<body><button id=\"say\">說</button></body></html>");
    vakr::testing::write_file(page / "page.js", R"js(
const post = (o) => window.webkit.messageHandlers.vakrProbe.postMessage(JSON.stringify(o));
const shell = globalThis.__VAKR_SHELL__;
const answer = (call) => call.then((v) => ({ ok: v }), (e) => ({ err: String(e) }));
document.getElementById("say").addEventListener("click", async () => {
  post({
    said: await answer(shell.invoke("window.announce", { text: "已啟用 測試家族", priority: "polite" })),
    alert: await answer(shell.invoke("window.announce", { text: "免費字體暫未能載入", priority: "assertive" })),
    empty: await answer(shell.invoke("window.announce", { text: "" })),
    extra: await answer(shell.invoke("window.announce", { text: "x", volume: 11 })),
  });
});
)js");
    vakr::testing::write_file(root / "probe.js", "");
    auto& extra = world_.session().extra;
    extra["VAKR_TEST_PAGE_DIR"] = page.string();
    extra["VAKR_TEST_PAGE_SCRIPT"] = (root / "probe.js").string();
    extra["VAKR_TEST_PAGE_LOG"] = (root / "page.log").string();
    reader_ = std::make_unique<ScreenReader>(world_.session(), k_title);
    window_ = std::make_unique<Program>(VAKR_E2E_WINDOW, world_.session());
    ASSERT_TRUE(reader_->wait_for("push_button", "說", 120s)) << window_->standard_error();
    const std::size_t from = reader_->events().size();
    ASSERT_TRUE(reader_->press("push_button", "說")) << reader_->failure();
    for (const char* text : {"已啟用 測試家族", "免費字體暫未能載入"}) {
        EXPECT_TRUE(reader_->wait_event(
            from, [&](const AccessibleEvent& e) { return is_announcement_with(e, text); }))
            << text << "; heard:\n"
            << reader_->announcements_since(from);
    }
    std::string log;
    for (int i = 0; i < 300 && log.find("\"extra\"") == std::string::npos; ++i) {
        std::this_thread::sleep_for(100ms);
        log = fs::exists(root / "page.log") ? vakr::testing::read_file(root / "page.log") : "";
    }
    EXPECT_NE(log.find(R"("said":{"ok":null})"), std::string::npos) << log;
    EXPECT_NE(log.find(R"("alert":{"ok":null})"), std::string::npos) << log;
    EXPECT_NE(log.find("invalid args `text` for command `window.announce`"), std::string::npos)
        << log;
    EXPECT_NE(log.find("invalid args `volume` for command `window.announce`: unknown field"),
              std::string::npos)
        << log;
    // Exactly the two good calls were said.
    int said = 0;
    for (std::size_t i = from; i < reader_->events().size(); ++i)
        said += reader_->events()[i].type == "object:announcement";
    EXPECT_EQ(said, 2) << reader_->announcements_since(from);
    window_->signal(SIGTERM);
    EXPECT_EQ(window_->wait(60s), 0) << window_->standard_error();
}

TEST_F(WindowAccessibilityTest, TextsAnnouncementsAndTheFocusAsAScreenReaderMeetsThem) {
    start();
    save_tree("e2e-accessibility-library.txt");

    // Outcomes: each activation and deactivation is announced with the font's name.
    show("免費字體");
    press_and_hear("啟用", 0, k_sans);
    press_and_hear("啟用", 0, k_serif);
    EXPECT_EQ(world_.session().listed_fonts().size(), 2u);

    // In the 已啟用 view the card of a deactivated font leaves; the focus goes to its neighbour.
    show("已啟用");
    ASSERT_TRUE(reader_->wait_for("push_button", "停用"));
    ASSERT_TRUE(reader_->focus("push_button", "停用", 0)) << reader_->failure();
    std::size_t from = reader_->events().size();
    ASSERT_TRUE(reader_->press("push_button", "停用", 0)) << reader_->failure();
    EXPECT_TRUE(reader_->wait_event(from, [](const AccessibleEvent& e) {
        return is_announcement_with(e, k_sans);
    })) << reader_->announcements_since(from);
    // The page puts the focus on the neighbour's card, which its heading names.
    const auto landed = reader_->wait_event(from, [](const AccessibleEvent& e) {
        return e.type == "object:state-changed:focused" &&
               e.name.find(k_serif) != std::string::npos;
    });
    EXPECT_TRUE(landed) << "no focus event on the neighbour";
    for (int i = 0; i < 100 && reader_->count("push_button", "停用") != 1; ++i)
        std::this_thread::sleep_for(100ms);
    const auto now = reader_->focused();
    ASSERT_TRUE(now) << "nothing holds the focus";
    EXPECT_NE(now->find(k_serif), std::string::npos) << "the focus is on " << *now;

    // The alert: a command fails; its text is in the tree and announced as it appears.
    world_.service().set_reply(devservice::Route::free_file, {.status = 500});
    show("免費字體");
    ASSERT_TRUE(reader_->wait_for("push_button", "啟用"));
    from = reader_->events().size();
    ASSERT_TRUE(reader_->press("push_button", "啟用", 0)) << reader_->failure();
    const auto alert = reader_->wait_event(from, [](const AccessibleEvent& e) {
        return e.type == "object:announcement" && !e.text.empty();
    });
    ASSERT_TRUE(alert) << "the alert was not announced";
    EXPECT_TRUE(wait_tree_holds(alert->text))
        << "the alert's text is not in the tree: " << alert->text;
    save_tree("e2e-accessibility-alert.txt");
    screenshot("e2e-accessibility-alert.png");

    // The free view's notice: the list's refresh fails.
    world_.service().clear_replies();
    world_.service().set_reply(devservice::Route::free_list, {.status = 500});
    from = reader_->events().size();
    ASSERT_TRUE(reader_->press("push_button", "重新整理")) << reader_->failure();
    EXPECT_TRUE(reader_->wait_event(from, [](const AccessibleEvent& e) {
        return is_announcement_with(e, "免費字體暫未能載入");
    })) << reader_->announcements_since(from);
    EXPECT_TRUE(wait_tree_holds("免費字體暫未能載入")) << "the notice's text is not in the tree";
    world_.service().clear_replies();

    // What was heard, for the eye.
    std::ofstream heard(fs::path(VAKR_E2E_SCREENSHOT_DIR) / "e2e-accessibility-events.txt");
    for (const auto& e : reader_->events())
        heard << e.type << '\t' << e.role << '\t' << e.name << '\t' << e.text << '\n';
    close_and_expect_zero();
}

// The web process ends (as a crash or the out-of-memory killer would end it): a new one draws
// the page, which shows the program's state as it was, and everything goes on.
TEST_F(WindowAccessibilityTest, TheWindowOutlivesItsWebProcess) {
    start();
    show("免費字體");
    press_and_hear("啟用", 0, k_sans);

    ASSERT_TRUE(kill_web_process()) << "no new web process";
    // A new page, drawn from the program's state: its controls are back in the tree, and the
    // font is still active (the count in the sidebar, the card's button).
    ASSERT_TRUE(reader_->wait_for("push_button", "已啟用 01", 120s))
        << window_->standard_error() << ::testing::PrintToString(reader_->tree());
    show("免費字體");
    ASSERT_TRUE(reader_->wait_for("push_button", "停用"));
    EXPECT_EQ(reader_->count("push_button", "啟用"), 1);
    press_and_hear("啟用", 0, k_serif);
    EXPECT_EQ(world_.session().listed_fonts().size(), 2u);
    close_and_expect_zero();
}

// A page whose process ends again and again is given up for a message of the window's own;
// closing the window still runs the exit hand-shake.
TEST_F(WindowAccessibilityTest, AWebProcessThatKeepsEndingGivesWayToAMessage) {
    start();
    show("免費字體");
    press_and_hear("啟用", 0, k_sans);
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(kill_web_process()) << "no new web process after end " << i + 1;
        ASSERT_TRUE(reader_->wait_for("push_button", "免費字體*", 120s));
    }
    const std::size_t from = reader_->events().size();
    const auto last = web_process_of(window_->pid());
    ASSERT_TRUE(last);
    ::kill(*last, SIGKILL);
    EXPECT_TRUE(reader_->wait_event(from, [](const AccessibleEvent& e) {
        return is_announcement_with(e, "畫面未能顯示");
    })) << reader_->announcements_since(from);
    EXPECT_TRUE(wait_tree_holds("畫面未能顯示"));
    EXPECT_EQ(reader_->count("push_button", "免費字體*"), 0);
    screenshot("e2e-window-page-lost.png");
    close_and_expect_zero();
}

// Ctrl+Q and Ctrl+W send the close request: refused, the fonts removed, status 0.
TEST_F(WindowAccessibilityTest, CtrlQAndCtrlWRunTheCloseRequest) {
    for (const char* keys : {"ctrl+q", "ctrl+w"}) {
        SCOPED_TRACE(keys);
        start();
        show("免費字體");
        press_and_hear("啟用", 0, k_sans);
        ASSERT_EQ(world_.session().listed_fonts().size(), 1u);
        Program key(VAKR_E2E_POINTER, *desktop_->tool_session(), {k_title, "key", keys});
        EXPECT_EQ(key.wait(20s), 0);
        EXPECT_EQ(window_->wait(60s), 0) << window_->standard_error();
        EXPECT_TRUE(world_.session().listed_fonts().empty());
        window_.reset();
        reader_.reset();
    }
}

// A second start while the window is minimised: the first comes back, the second says why it
// ends in a dialog, and on standard error, and exits with 101.
TEST_F(WindowAccessibilityTest, ASecondStartShowsItsDialogAndBringsTheFirstWindowBack) {
    start();
    EXPECT_EQ(window_tool({"--iconify", k_title}), 0);
    std::string state;
    for (int i = 0; i < 100 && state != "iconic"; ++i) {
        window_tool({"--state", k_title}, &state);
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_EQ(state, "iconic");

    ScreenReader dialog_reader(world_.session(), k_product);
    Program second(VAKR_E2E_WINDOW, world_.session());
    EXPECT_TRUE(dialog_reader.wait_for("label", k_already_open, 60s)) << second.standard_error();
    for (int i = 0; i < 200 && state != "normal"; ++i) {
        window_tool({"--state", k_title}, &state);
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(state, "normal") << "the first window stayed minimised";
    screenshot("e2e-window-second-start-dialog.png");
    EXPECT_TRUE(dialog_reader.press("push_button", "確定")) << dialog_reader.failure();
    EXPECT_EQ(second.wait(60s), 101);
    EXPECT_EQ(second.standard_error(),
              "error while setting up the application: " + k_already_open + "\n");
    close_and_expect_zero();
}

}  // namespace
}  // namespace vakr::e2e
