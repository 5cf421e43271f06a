// The real program through its headless shell against the dev service: start-up and the second
// instance, every command's success and failure, the one lock, the browser sign-in's unlocked
// wait, and the exit hand-shake with font removal (close, the system's exit request, and
// recovery after a kill). The same tests drive the Windows program under Wine (the binary built
// with VAKR_E2E_WINE): there Wine's font table is per process, so what the program registered is
// read from its journals and stores instead of from fontconfig.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>
#include <vector>

#include "e2e/support/leftovers.h"
#include "e2e/support/world.h"
#include "support/sparse_file.h"

namespace vakr::e2e {
namespace {

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Asks for snapshots until `part` shows up (the first tick fetches the free-font list).
Answer snapshot_until(Bridge& bridge, const std::string& part) {
    Answer last;
    for (int i = 0; i < 50; ++i) {
        last = bridge.call("snapshot");
        if (contains(last.body, part))
            return last;
        std::this_thread::sleep_for(100ms);
    }
    ADD_FAILURE() << "never saw " << part << " in " << last.body;
    return last;
}

void sign_in(World& world, Bridge& bridge) {
    world.use_approving_browser();
    Answer signed_in = bridge.call("login_browser");
    ASSERT_TRUE(signed_in.ok) << signed_in.raw;
    ASSERT_TRUE(contains(signed_in.body, "\"email\":\"" + k_demo_email + "\"")) << signed_in.body;
}

TEST(Headless, StartsAndASecondInstanceExitsWith101) {
    World world;
    Bridge first(world.start_headless());
    Answer snapshot = snapshot_until(first, "free-demo-sans");
    EXPECT_TRUE(snapshot.body.starts_with(
        "{\"native\":true,\"devTools\":false,\"config\":{\"mode\":\"api\",\"baseUrl\":\"" +
        world.origin() + "\"}"))
        << snapshot.body;

    auto second = Program::headless(world.session());
    ASSERT_EQ(second->wait(), 101);
    EXPECT_TRUE(contains(second->standard_error(), k_already_open)) << second->standard_error();
    EXPECT_FALSE(second->read_line(100ms)) << "the refused instance answers nothing";

    // The first instance goes on unchanged.
    EXPECT_TRUE(first.call("snapshot").ok);
    first.program().send_line(R"({"id":"bye","event":"close"})");
    EXPECT_EQ(first.program().wait(), 0);
}

TEST(Headless, FirstStartMakesTheProgramsFolder) {
    World world;
    ASSERT_FALSE(std::filesystem::exists(world.session().app_folder()));
    Bridge bridge(world.start_headless());
    EXPECT_TRUE(bridge.call("snapshot").ok);
    const auto folder = world.session().app_folder();
    EXPECT_TRUE(std::filesystem::is_directory(folder / "managed-fonts"));
    EXPECT_TRUE(std::filesystem::is_directory(folder / "free-fonts"));
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "device-id"));
    bridge.program().send_line(R"({"id":"bye","event":"close"})");
    EXPECT_EQ(bridge.program().wait(), 0);
}

// What a journal holds, as far as a test can tell without reading a huge one: its length, and
// its bytes when it is small.
std::string journal_fingerprint(const std::filesystem::path& journal) {
    if (!std::filesystem::exists(journal))
        return "none";
    const auto size = std::filesystem::file_size(journal);
    std::string print = std::to_string(size) + " bytes";
    if (size <= 1'000'000)
        print += ": " + vakr::testing::read_file(journal);
    return print;
}

// A failed setup writes exactly one line, the store's or the state's own message after the
// shell's words, and ends with 101 before answering anything; the store is left as it was.
TEST(Headless, StartUpFailuresEndWith101AndOneLine) {
    const std::string prefix = "error while setting up the application: ";
    // A journal that claims a tebibyte (a sparse file): refused after reading no more than the
    // limit.
    const auto huge_journal = [](std::string store) {
        return [store](const std::filesystem::path& folder) {
            std::filesystem::create_directories(folder / store);
            ASSERT_TRUE(vakr::testing::make_sparse_file(folder / store / "journal.json",
                                                        vakr::testing::kOneTebibyte));
        };
    };
    struct Case {
        std::string name;
        std::function<void(const std::filesystem::path&)> prepare;
        std::string message;  // empty: any text after the prefix
    };
    const Case cases[] = {
        {"damaged journal",
         [](const std::filesystem::path& folder) {
             std::filesystem::create_directories(folder / "managed-fonts");
             vakr::testing::write_file(folder / "managed-fonts" / "journal.json", "{\"a\":");
         },
         "復原記錄損壞；請參閱 docs/RECOVERY.md"},
        {"huge catalogue-font journal", huge_journal("managed-fonts"), "復原記錄過大"},
        {"huge free-font journal", huge_journal("free-fonts"), "復原記錄過大"},
        {"unwritable device-id",
         [](const std::filesystem::path& folder) {
             std::filesystem::create_directories(folder / "device-id" / "in-the-way");
         },
         ""},
    };
    for (const auto& c : cases) {
        World world;
        const auto folder = world.session().app_folder();
        c.prepare(folder);
        const auto journals = {folder / "managed-fonts" / "journal.json",
                               folder / "free-fonts" / "journal.json"};
        std::vector<std::string> before;
        for (const auto& journal : journals)
            before.push_back(journal_fingerprint(journal));
        auto program = Program::headless(world.session());
        program->send_line(R"({"id":1,"cmd":"snapshot"})");
        EXPECT_EQ(program->wait(), 101) << c.name;
        EXPECT_FALSE(program->read_line(100ms)) << c.name << ": answered after a failed setup";
        std::vector<std::string> after;
        for (const auto& journal : journals)
            after.push_back(journal_fingerprint(journal));
        EXPECT_EQ(after, before) << c.name;
        std::string error = program->standard_error();
        // A Windows program's error stream ends its line the Windows way.
        if (under_wine() && error.ends_with("\r\n"))
            error.erase(error.size() - 2, 1);
        EXPECT_TRUE(error.starts_with(prefix)) << c.name << ": " << error;
        EXPECT_TRUE(error.ends_with("\n")) << c.name << ": " << error;
        EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << c.name << ": " << error;
        if (!c.message.empty()) {
            EXPECT_EQ(error, prefix + c.message + "\n") << c.name;
        } else {
            EXPECT_GT(error.size(), prefix.size() + 1) << c.name << ": no cause given";
        }
    }
}

TEST(Headless, TheTickerRefreshesRightAfterStartUpUnasked) {
    World world;
    Bridge bridge(world.start_headless());
    // No call is made: the ticker's first run fetches the free-font list at once.
    for (int i = 0; i < 100 && world.service().count(devservice::Route::free_list) == 0; ++i) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(world.service().count(devservice::Route::free_list), 1u);
    // The next fetch is five minutes away, so nothing more comes within a few ticks.
    std::this_thread::sleep_for(2500ms);
    EXPECT_EQ(world.service().count(devservice::Route::free_list), 1u);
    bridge.program().send_line(R"({"id":"bye","event":"close"})");
    EXPECT_EQ(bridge.program().wait(), 0);
}

TEST(Headless, CallsOfNoCommandAreRefusedByTheShell) {
    World world;
    Bridge bridge(world.start_headless());
    struct Case {
        std::string line;
        std::string id;
        std::string error;
    };
    const Case cases[] = {
        {R"({"id":1,"cmd":"Snapshot"})", "1", "command Snapshot not found"},
        {R"({"id":2,"cmd":"snapshot "})", "2", "command snapshot  not found"},
        {R"({"id":"x","cmd":"launch_missiles","args":{}})", "x",
         "command launch_missiles not found"},
        {R"({"id":3,"cmd":"window.close"})", "3", "Command window.close not allowed by ACL"},
        {R"({"id":4,"cmd":"window.set_size","args":{"width":1}})", "4",
         "Command window.set_size not allowed by ACL"},
        {R"({"id":5,"cmd":"activate","args":{"id":5}})", "5",
         "invalid args `id` for command `activate`: invalid type: unsigned integer, expected a "
         "string"},
    };
    for (const auto& c : cases) {
        bridge.program().send_line(c.line);
        auto answer = bridge.answer(c.id);
        ASSERT_TRUE(answer) << c.line;
        EXPECT_FALSE(answer->ok) << answer->raw;
        EXPECT_EQ(answer->body, c.error) << c.line;
    }
    // A numeric id comes back as a number, a string id as a string.
    bridge.program().send_line(R"({"id":77,"cmd":"login_url"})");
    auto numeric = bridge.answer("77");
    ASSERT_TRUE(numeric);
    EXPECT_EQ(numeric->raw, R"({"id":77,"ok":null})");
    bridge.program().send_line(R"({"id":"77","cmd":"login_url"})");
    auto text = bridge.answer("77");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->raw, R"({"id":"77","ok":null})");
}

TEST(Headless, EveryCommandSucceedsAndFails) {
    World world;
    Bridge bridge(world.start_headless());
    snapshot_until(bridge, "free-demo-sans");
    const std::string origin = world.origin();
    struct Case {
        std::string cmd;
        std::string args;
        bool ok;
        std::string expect;  // part of the answer
    };
    const std::vector<Case> signed_out = {
        {"snapshot", "{}", true, "\"email\":null"},
        {"login", R"({"email":"demo@vakr.example","password":"vakr-demo"})", false,
         "正式版本不支援密碼登入，請使用瀏覽器登入"},
        {"login", R"({"email":"demo@vakr.example"})", false, "`password`"},
        {"login_url", "{}", true, "null"},
        {"login_cancel", "{}", true, "\"native\":true"},
        {"refresh", "{}", true, "\"freeNotice\":null"},
        {"activate", R"({"id":"mk-demo-sans"})", false, "找不到此字體"},
        {"activate", "{}", false, "`id`"},
        {"deactivate", R"({"id":false})", false, "`id`"},
        {"activate_free", R"({"id":"free-not-listed"})", false,
         "免費字體暫未提供，請重新整理字體庫"},
        {"activate_free", R"({"id":"free-demo-sans"})", true, "\"active\":true"},
        {"deactivate_free", R"({"id":"free-demo-sans"})", true, "\"active\":false"},
        {"deactivate_free", "{}", false, "`id`"},
        {"configure", R"({"config":{"mode":"api","baseUrl":")" + origin + R"(/"}})", true,
         "\"native\":true"},
        {"configure", R"({"config":["api",")" + origin + R"("]})", true, "\"native\":true"},
        {"configure", R"({"config":{"mode":"api","baseUrl":"https://elsewhere.example"}})", false,
         "正式版只可連接建置時設定的 HTTPS 服務位址"},
        {"configure", R"({"config":{"mode":"test","baseUrl":")" + origin + R"("}})", false,
         "此版本不支援測試模式"},
        {"configure", R"({"config":{"baseUrl":"x"}})", false, "`config`"},
        {"cleanup", "{}", true, "\"pending\":[]"},
        {"logout", "{}", true, "\"email\":null"},
    };
    for (const auto& c : signed_out) {
        Answer a = bridge.call(c.cmd, c.args);
        EXPECT_EQ(a.ok, c.ok) << c.cmd << " " << c.args << " -> " << a.raw;
        EXPECT_TRUE(contains(a.body, c.expect)) << c.cmd << " " << c.args << " -> " << a.raw;
    }

    // The browser sign-in fails when the user refuses it, and succeeds when approved.
    world.use_following_browser();
    world.service().set_authorize_mode({devservice::AuthorizeMode::Kind::deny, "", ""});
    Answer denied = bridge.call("login_browser");
    EXPECT_FALSE(denied.ok) << denied.raw;
    EXPECT_FALSE(denied.body.empty());
    sign_in(world, bridge);

    const std::vector<Case> signed_in = {
        {"login", R"({"email":"a@b.c","password":"p"})", false, "請先登出現有帳戶"},
        {"activate", R"({"id":"mk-demo-serif"})", true, "\"active\":true"},
        {"activate", R"({"id":"no such id!"})", false, ""},
        {"deactivate", R"({"id":"mk-demo-serif"})", true, "\"active\":false"},
        {"refresh", "{}", true, "mk-demo-sans"},
        {"logout", "{}", true, "\"email\":null"},
    };
    for (const auto& c : signed_in) {
        Answer a = bridge.call(c.cmd, c.args);
        EXPECT_EQ(a.ok, c.ok) << c.cmd << " " << c.args << " -> " << a.raw;
        EXPECT_TRUE(contains(a.body, c.expect)) << c.cmd << " " << c.args << " -> " << a.raw;
    }
    EXPECT_EQ(world.service().count(devservice::Route::logout), 1u);
    bridge.program().send_line(R"({"id":"bye","event":"close"})");
    EXPECT_EQ(bridge.program().wait(), 0);
}

TEST(Headless, ActivateHoldsTheLockWhileASnapshotWaits) {
    World world;
    Bridge bridge(world.start_headless());
    snapshot_until(bridge, "free-demo-sans");
    sign_in(world, bridge);
    devservice::Reply slow;
    slow.delay = 1500ms;
    slow.times = 1;
    world.service().set_reply(devservice::Route::font_file, slow);

    const auto sent = std::chrono::steady_clock::now();
    const std::string activate = bridge.send("activate", R"({"id":"mk-demo-sans"})");
    std::this_thread::sleep_for(300ms);  // the download is under way, the lock held
    const std::string snapshot = bridge.send("snapshot");
    auto second = bridge.answer(snapshot);
    ASSERT_TRUE(second);
    EXPECT_GE(std::chrono::steady_clock::now() - sent, 1400ms)
        << "the snapshot did not wait for the activation's download";
    auto first = bridge.answer(activate);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->ok) << first->raw;
    // The waiting snapshot sees the activated font.
    const auto at = second->body.find("{\"id\":\"mk-demo-sans\"");
    ASSERT_NE(at, std::string::npos) << second->body;
    const std::string entry = second->body.substr(at, second->body.find('}', at) - at);
    EXPECT_TRUE(contains(entry, "\"active\":true")) << entry;
    bridge.program().send_line(R"({"id":"bye","event":"close"})");
    EXPECT_EQ(bridge.program().wait(), 0);
}

TEST(Headless, ActivateFreeReleasesTheLockDuringItsDownload) {
    World world;
    Bridge bridge(world.start_headless());
    snapshot_until(bridge, "free-demo-sans");
    devservice::Reply slow;
    slow.delay = 2000ms;
    slow.times = 1;
    world.service().set_reply(devservice::Route::free_file, slow);

    const std::string activate = bridge.send("activate_free", R"({"id":"free-demo-sans"})");
    std::this_thread::sleep_for(300ms);  // the download is under way
    const auto asked = std::chrono::steady_clock::now();
    Answer snapshot = bridge.call("snapshot");
    EXPECT_TRUE(snapshot.ok) << snapshot.raw;
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 1200ms)
        << "the snapshot waited for the free font's download";
    EXPECT_FALSE(bridge.answer(activate, 10ms))
        << "the snapshot must answer while the download still runs";
    auto done = bridge.answer(activate);
    ASSERT_TRUE(done);
    EXPECT_TRUE(done->ok) << done->raw;
    EXPECT_EQ(world.service().count(devservice::Route::free_file), 1u);
    bridge.program().send_line(R"({"id":"bye","event":"close"})");
    EXPECT_EQ(bridge.program().wait(), 0);
}

TEST(Headless, LoginUrlAnswersWhileTheBrowserSignInWaitsAndCancelEndsIt) {
    World world;
    Bridge bridge(world.start_headless());
    world.use_recording_browser();
    const std::string waiting = bridge.send("login_browser");
    std::string address;
    for (int i = 0; i < 100 && address.empty(); ++i) {
        const auto started = std::chrono::steady_clock::now();
        Answer url = bridge.call("login_url");
        ASSERT_TRUE(url.ok) << url.raw;
        EXPECT_LT(std::chrono::steady_clock::now() - started, 2s) << "login_url waited";
        if (url.body != "null")
            address = url.body;
        if (address.empty())
            std::this_thread::sleep_for(50ms);
    }
    ASSERT_FALSE(address.empty());
    EXPECT_TRUE(address.starts_with("\"" + world.origin() + "/desktop/authorize?")) << address;
    EXPECT_FALSE(bridge.answer(waiting, 200ms)) << "the sign-in is still waiting";

    Answer cancel = bridge.call("login_cancel");
    EXPECT_TRUE(cancel.ok) << cancel.raw;
    auto ended = bridge.answer(waiting, 10s);
    ASSERT_TRUE(ended);
    EXPECT_FALSE(ended->ok);
    EXPECT_EQ(ended->body, "已取消登入");
    EXPECT_EQ(bridge.call("login_url").body, "null");
    bridge.program().send_line(R"({"id":"bye","event":"close"})");
    EXPECT_EQ(bridge.program().wait(), 0);
}

// A browser sign-in that still waits when the window is closed is cancelled; the exit does not
// wait for its five minutes.
TEST(Headless, CloseWhileABrowserSignInWaitsCancelsItAndExits) {
    World world;
    Bridge bridge(world.start_headless());
    world.use_recording_browser();
    bridge.send("login_browser");
    std::string address = "null";
    for (int i = 0; i < 100 && address == "null"; ++i) {
        address = bridge.call("login_url").body;
        if (address == "null")
            std::this_thread::sleep_for(50ms);
    }
    ASSERT_NE(address, "null") << "the sign-in never started waiting";
    const auto closed = std::chrono::steady_clock::now();
    bridge.program().send_line(R"({"id":"close","event":"close"})");
    EXPECT_EQ(bridge.program().wait(30s), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - closed, 20s);
    EXPECT_EQ(world.service().count(devservice::Route::token), 0u) << "no code was exchanged";
}

// The fonts, as "<store>/<id>", that the program registered for the session: what fontconfig
// lists, and what the journals say. Under Wine only the program's own process sees its fonts,
// so there the journals and the stores' files speak for them.
void expect_registered(World& world, const std::set<std::string>& fonts) {
    const Session& session = world.session();
    EXPECT_EQ(journalled_as_registered(session), fonts);
    for (const auto& font : fonts) {
        EXPECT_TRUE(std::filesystem::is_regular_file(session.app_folder() / (font + ".ttf")))
            << font;
    }
    if (!under_wine()) {
        EXPECT_EQ(listed_store_fonts(session), fonts);
    }
}

const std::set<std::string> k_two_fonts = {"free-fonts/free-demo-sans",
                                           "managed-fonts/mk-demo-serif"};

// Activates one free and one catalogue font.
void activate_two(World& world, Bridge& bridge) {
    snapshot_until(bridge, "free-demo-sans");
    ASSERT_TRUE(bridge.call("activate_free", R"({"id":"free-demo-sans"})").ok);
    sign_in(world, bridge);
    ASSERT_TRUE(bridge.call("activate", R"({"id":"mk-demo-serif"})").ok);
    expect_registered(world, k_two_fonts);
}

// No journal record, no font file in either store, nothing registered.
void expect_no_fonts_left(World& world) {
    EXPECT_TRUE(world.session().listed_fonts().empty());
    for (const auto& store : k_store_names) {
        EXPECT_TRUE(world.session().journal_ids(store).empty()) << store;
        std::error_code ignored;
        for (const auto& entry :
             std::filesystem::directory_iterator(world.session().app_folder() / store, ignored)) {
            EXPECT_NE(entry.path().extension(), ".ttf") << entry.path();
        }
    }
}

// The sign-in goes through the system's browser launch (xdg-open, or under Wine rundll32's
// url.dll handler, which Wine ends in xdg-open), whose stand-in follows the sign-in page to the
// program's loopback receiver; the signed-in catalogue font then goes with the sign-out.
TEST(Headless, BrowserSignInThroughTheSystemsLaunchAndLogoutRemovesTheCatalogueFont) {
    World world;
    Bridge bridge(world.start_headless());
    snapshot_until(bridge, "free-demo-sans");
    sign_in(world, bridge);
    EXPECT_TRUE(world.recorded_address().starts_with(world.origin() + "/desktop/authorize?"))
        << world.recorded_address();
    ASSERT_TRUE(bridge.call("activate", R"({"id":"mk-demo-serif"})").ok);
    expect_registered(world, {"managed-fonts/mk-demo-serif"});

    Answer out = bridge.call("logout");
    EXPECT_TRUE(out.ok) << out.raw;
    EXPECT_TRUE(contains(out.body, "\"email\":null")) << out.body;
    expect_no_fonts_left(world);
    EXPECT_EQ(world.service().count(devservice::Route::logout), 1u);
    bridge.program().send_line(R"({"id":"bye","event":"close"})");
    EXPECT_EQ(bridge.program().wait(), 0);
}

TEST(Headless, CloseIsRefusedRemovesEveryFontAndExitsZero) {
    World world;
    Bridge bridge(world.start_headless());
    activate_two(world, bridge);
    bridge.program().send_line(R"({"id":"close","event":"close"})");
    auto refused = bridge.answer("close");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->raw, R"({"id":"close","ok":{"closePrevented":true}})");
    EXPECT_EQ(bridge.program().wait(), 0);
    expect_no_fonts_left(world);
    EXPECT_EQ(world.service().count(devservice::Route::logout), 1u) << "signed out on the way";
}

TEST(Headless, CloseDuringAnActivationWaitsForItThenRemovesThatFontToo) {
    World world;
    Bridge bridge(world.start_headless());
    snapshot_until(bridge, "free-demo-sans");
    sign_in(world, bridge);
    devservice::Reply slow;
    slow.delay = 1500ms;
    slow.times = 1;
    world.service().set_reply(devservice::Route::font_file, slow);

    const std::string activate = bridge.send("activate", R"({"id":"mk-demo-sans"})");
    std::this_thread::sleep_for(300ms);  // the download holds the lock
    bridge.program().send_line(R"({"id":"close","event":"close"})");
    auto activated = bridge.answer(activate);
    ASSERT_TRUE(activated) << "the activation was not allowed to finish";
    EXPECT_TRUE(activated->ok) << activated->raw;
    EXPECT_EQ(bridge.program().wait(), 0);
    expect_no_fonts_left(world);
}

// SIGTERM on Linux; under Wine a Ctrl+C console event, as Windows sends it to a console program.
TEST(Headless, TheSystemsExitRequestRunsTheSameHandshake) {
    World world;
    Bridge bridge(world.start_headless());
    activate_two(world, bridge);
    bridge.program().request_exit();
    EXPECT_EQ(bridge.program().wait(), 0);
    expect_no_fonts_left(world);
}

// Log-off and shut-down: SIGHUP on Linux; under Wine the end of the session as wineboot makes it,
// which a Windows program hears only on a top-level window of its own (WM_ENDSESSION).
TEST(Headless, TheEndOfTheSessionRunsTheSameHandshake) {
    World world;
    Bridge bridge(world.start_headless());
    activate_two(world, bridge);
    const auto ending = bridge.program().end_session(world.session());
    EXPECT_EQ(bridge.program().wait(), 0);
    expect_no_fonts_left(world);
    EXPECT_EQ(world.service().count(devservice::Route::logout), 1u) << "signed out on the way";
    if (ending) {
        EXPECT_EQ(ending->wait(), 0) << "wineboot: " << ending->standard_error();
    }
}

// The request comes while start-up still removes what an earlier run's journal lists (many
// records of fonts in doubt, each removal a journal write): it must wait for the event loop,
// as a blocked signal does on Linux, instead of ending the process without the hand-shake.
TEST(Headless, AnExitRequestDuringStartUpWaitsForTheLoopAndRunsTheHandshake) {
    World world;
    const auto journal = world.session().app_folder() / "managed-fonts" / "journal.json";
    std::filesystem::create_directories(journal.parent_path());
    std::string records;
    for (int i = 0; i < 1800; ++i) {
        records += (records.empty() ? "" : ",") + ("\"left-" + std::to_string(10000 + i)) +
                   R"(":{"registered":true,"unconfirmed":true})";
    }
    const std::string left = "{" + records + "}";
    vakr::testing::write_file(journal, left);

    auto program = Program::headless(world.session());
    // Start-up is under way once the journal has lost its first record.
    bool removing = false;
    for (int i = 0; i < 60000 && !removing; ++i) {
        removing = vakr::testing::read_file(journal) != left;
        if (!removing)
            std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(removing) << "start-up never began removing: " << program->standard_error();
    program->request_exit();
    EXPECT_FALSE(world.session().journal_ids("managed-fonts").empty())
        << "start-up was over before the request was sent: the journal is too short to tell";
    EXPECT_EQ(program->wait(60s), 0) << program->standard_error();
    expect_no_fonts_left(world);
}

// SIGKILL on Linux; under Wine TerminateProcess.
TEST(Headless, AfterAKillTheNextStartRemovesWhatTheJournalLists) {
    World world;
    {
        Bridge bridge(world.start_headless());
        activate_two(world, bridge);
        bridge.program().terminate();
        const auto status = bridge.program().wait();
        ASSERT_TRUE(status) << "the program outlived its end";
        if (!under_wine()) {
            EXPECT_EQ(status, 128 + SIGKILL);
        }
    }
    // A killed program cleans nothing.
    expect_registered(world, k_two_fonts);

    // The logon session goes on (under Wine: the same server), so the fonts are still
    // registered, and so marked.
    if (under_wine()) {
        EXPECT_EQ(world.session().session_font_markers().size(), 2u);
    }

    Bridge next(world.start_headless());
    Answer snapshot = next.call("snapshot");
    EXPECT_TRUE(snapshot.ok);
    EXPECT_TRUE(contains(snapshot.body, "\"pending\":[]")) << snapshot.body;
    expect_no_fonts_left(world);
    EXPECT_EQ(world.session().session_font_markers(), std::vector<std::string>{});
    next.program().send_line(R"({"id":"bye","event":"close"})");
    EXPECT_EQ(next.program().wait(), 0);
}

// A crash, then a new logon session (a restart or a log-off: Linux empties XDG_RUNTIME_DIR,
// Windows drops the session's fonts and volatile registry keys, as Wine does when its server
// ends): the registrations are gone with the old session while the journals still record them.
// The next start must see that by itself, remove the records with their files, and close.
TEST(Headless, AfterACrashAndANewLoginTheNextStartCleansUpByItselfAndCloses) {
    World world;
    Session& session = world.session();
    {
        Bridge bridge(world.start_headless());
        activate_two(world, bridge);
        bridge.program().terminate();
        ASSERT_TRUE(bridge.program().wait()) << "the program outlived its end";
    }
    expect_registered(world, k_two_fonts);
    if (under_wine()) {
        EXPECT_EQ(session.session_font_markers().size(), 2u);
    }
    // A font file written by a run that stopped before journalling it.
    vakr::testing::write_file(session.app_folder() / "managed-fonts" / "mk-unrecorded.ttf", "x");
    const auto licence = session.app_folder() / "free-fonts" / "free-demo-sans.LICENSE.txt";
    const auto source = session.app_folder() / "free-fonts" / "free-demo-sans.SOURCE.txt";
    ASSERT_TRUE(std::filesystem::exists(licence));

    session.new_login();
    EXPECT_EQ(session.session_font_markers(), std::vector<std::string>{})
        << "the marks outlived the session";
    EXPECT_TRUE(linked_store_fonts(session).empty());

    Bridge next(world.start_headless());
    Answer snapshot = next.call("snapshot");
    ASSERT_TRUE(snapshot.ok) << snapshot.raw;
    EXPECT_EQ(pending_ids(snapshot.body), std::vector<std::string>{}) << snapshot.body;
    EXPECT_TRUE(contains(snapshot.body, "\"notice\":null")) << snapshot.body;
    for (const auto& store : k_store_names) {
        EXPECT_EQ(vakr::testing::read_file(session.app_folder() / store / "journal.json"), "{}")
            << store;
    }
    expect_no_fonts_left(world);
    EXPECT_TRUE(std::filesystem::exists(licence));
    EXPECT_TRUE(std::filesystem::exists(source));

    next.program().send_line(R"({"id":"bye","event":"close"})");
    auto refused = next.answer("bye");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->raw, R"({"id":"bye","ok":{"closePrevented":true}})");
    EXPECT_EQ(next.program().wait(), 0) << next.program().standard_error();
}
}  // namespace
}  // namespace vakr::e2e
