// The exit hand-shake: close and exit requests are refused until the clean-up succeeded, at most
// one clean-up runs, and a failed one leaves the notice and lets the next request retry.

#include <gtest/gtest.h>

#include <thread>

#include "desktop/exit_handshake.h"
#include "desktop/support/managed_state_fixture.h"
#include "fonts/journal.h"
#include "support/temp_dir.h"

namespace vakr::desktop {
namespace {

using namespace std::chrono_literals;
using testing::ManagedStateFixture;
using testing::RecordingApp;

WindowEvent close_request() {
    return WindowEvent{WindowEvent::Kind::close_requested};
}
RunEvent exit_request() {
    return RunEvent{RunEvent::Kind::exit_requested, std::nullopt};
}

TEST(ExitHandshake, CloseIsRefusedThenTheCleanUpPermitsTheExit) {
    ManagedStateFixture fixture;
    RecordingApp app;
    ASSERT_TRUE(app.state().manage<State>(fixture.state));
    ExitFlags flags;
    Window window{"main", &app};

    auto close = close_request();
    on_window_event(window, close, flags);
    EXPECT_TRUE(close.close_prevented);
    ASSERT_TRUE(app.wait_exit());
    EXPECT_EQ(app.code(), 0);
    EXPECT_TRUE(flags.exit_permitted->load());

    // The exit that the clean-up asked for passes; a later close is still refused.
    auto exit = exit_request();
    on_run_event(app, exit, flags);
    EXPECT_FALSE(exit.exit_prevented);
    auto late = close_request();
    on_window_event(window, late, flags);
    EXPECT_TRUE(late.close_prevented);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(app.exits(), 1) << "no second clean-up after a success";
}

TEST(ExitHandshake, RequestsDuringTheCleanUpAreRefusedAndForgotten) {
    ManagedStateFixture fixture;
    RecordingApp app;
    ASSERT_TRUE(app.state().manage<State>(fixture.state));
    ExitFlags flags;
    Window window{"main", &app};

    auto guard = fixture.state->lock();  // a command in progress
    auto exit = exit_request();
    on_run_event(app, exit, flags);
    EXPECT_TRUE(exit.exit_prevented);
    EXPECT_TRUE(flags.shutdown_started->load());
    for (int i = 0; i < 3; ++i) {
        auto close = close_request();
        on_window_event(window, close, flags);
        EXPECT_TRUE(close.close_prevented);
        auto again = exit_request();
        on_run_event(app, again, flags);
        EXPECT_TRUE(again.exit_prevented);
    }
    EXPECT_FALSE(app.wait_exit(100ms)) << "the clean-up waits for the lock holder";
    guard.unlock();
    ASSERT_TRUE(app.wait_exit());
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(app.exits(), 1);
}

TEST(ExitHandshake, FailedCleanUpLeavesTheNoticeAndTheNextCloseRetries) {
    std::filesystem::path font;
    ManagedStateFixture fixture([&](ManagedStateFixture& f) {
        // A free font recorded by an earlier run that the session refuses to remove.
        const auto dir = f.folder.path() / "free-fonts";
        std::filesystem::create_directories(dir);
        font = dir / "free-stuck.ttf";
        vakr::testing::write_file(font, "not really a font");
        fonts::Journal journal;
        journal["free-stuck"] = fonts::Record{true, std::string(64, 'a')};
        vakr::testing::write_file(dir / "journal.json", fonts::serialize_journal(journal));
        f.registry->mark_registered(font);
        f.registry->fail_remove_of(font, "still in use");
    });
    ASSERT_TRUE(fixture.state);
    RecordingApp app;
    ASSERT_TRUE(app.state().manage<State>(fixture.state));
    ExitFlags flags;
    Window window{"main", &app};

    auto close = close_request();
    on_window_event(window, close, flags);
    // The task ends by clearing shutdown_started; wait for that.
    for (int i = 0; i < 500 && flags.shutdown_started->load(); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(flags.shutdown_started->load());
    EXPECT_FALSE(flags.exit_permitted->load());
    EXPECT_EQ(app.exits(), 0);
    {
        auto guard = fixture.state->lock();
        ASSERT_TRUE(guard->notice);
        // A font that the session holds and refuses to let go stays a failure, with its text.
        EXPECT_EQ(*guard->notice, std::string(k_exit_cleanup_failed) +
                                      "free-stuck: Windows 字體操作失敗；關閉使用字體的軟件後重試。"
                                      "如屬上次異常退出，請參閱復原說明。");
    }
    auto exit = exit_request();
    on_run_event(app, exit, flags);
    EXPECT_TRUE(exit.exit_prevented) << "a failed clean-up does not permit the exit";

    // That request started a new attempt; once the session lets go it succeeds.
    for (int i = 0; i < 500 && flags.shutdown_started->load(); ++i)
        std::this_thread::sleep_for(10ms);
    fixture.registry->clear_failures();
    auto retry = close_request();
    on_window_event(window, retry, flags);
    ASSERT_TRUE(app.wait_exit());
    EXPECT_EQ(app.code(), 0);
    EXPECT_FALSE(fixture.registry->is_registered(font));
    EXPECT_FALSE(std::filesystem::exists(font));
}

// A font an earlier run left registered in `store`; `stuck` makes the session refuse to remove it.
std::filesystem::path leave_font(ManagedStateFixture& f, const std::string& store,
                                 const std::string& id, bool stuck) {
    const auto dir = f.folder.path() / store;
    std::filesystem::create_directories(dir);
    const auto font = dir / (id + ".ttf");
    vakr::testing::write_file(font, "not really a font");
    fonts::Journal journal;
    journal[id] = fonts::Record{true, std::string(64, 'a')};
    vakr::testing::write_file(dir / "journal.json", fonts::serialize_journal(journal));
    f.registry->mark_registered(font);
    if (stuck)
        f.registry->fail_remove_of(font, "still in use");
    return font;
}

// Sign-out's failure wins over the free store's; the free fonts are removed whatever sign-out did.
TEST(ExitHandshake, FailedCleanUpNamesTheFirstFailureAndStillRemovesFreeFonts) {
    struct Case {
        const char* name;
        bool managed_stuck;
        bool free_stuck;
        const char* named;      // the id the notice names
        const char* not_named;  // an id it must not name
    };
    const Case cases[] = {
        {"catalogue font stuck", true, false, "mk-stuck", "free-left"},
        {"free font stuck", false, true, "free-left", "mk-stuck"},
        {"both stuck", true, true, "mk-stuck", "free-left"},
    };
    for (const auto& c : cases) {
        // Both survive the start-up clean-up; then the session lets go of those not stuck.
        std::filesystem::path managed, free;
        ManagedStateFixture fixture([&](ManagedStateFixture& f) {
            managed = leave_font(f, "managed-fonts", "mk-stuck", true);
            free = leave_font(f, "free-fonts", "free-left", true);
        });
        ASSERT_TRUE(fixture.state) << c.name;
        fixture.registry->clear_failures();
        if (c.managed_stuck)
            fixture.registry->fail_remove_of(managed, "still in use");
        if (c.free_stuck)
            fixture.registry->fail_remove_of(free, "still in use");
        RecordingApp app;
        ASSERT_TRUE(app.state().manage<State>(fixture.state));
        ExitFlags flags;
        flags.shutdown_started->store(true);  // as begin_shutdown_once leaves it
        exit_cleanup(app, flags);

        EXPECT_FALSE(flags.exit_permitted->load()) << c.name;
        EXPECT_FALSE(flags.shutdown_started->load()) << c.name;
        EXPECT_EQ(app.exits(), 0) << c.name;
        auto guard = fixture.state->lock();
        ASSERT_TRUE(guard->notice) << c.name;
        EXPECT_TRUE(guard->notice->starts_with(k_exit_cleanup_failed)) << *guard->notice;
        EXPECT_NE(guard->notice->find(c.named), std::string::npos)
            << c.name << ": " << *guard->notice;
        EXPECT_EQ(guard->notice->find(c.not_named), std::string::npos)
            << c.name << ": " << *guard->notice;
        EXPECT_FALSE(guard->session) << c.name << ": signed out whatever failed";
        EXPECT_EQ(fixture.registry->is_registered(managed), c.managed_stuck) << c.name;
        EXPECT_EQ(fixture.registry->is_registered(free), c.free_stuck) << c.name;
    }
}

}  // namespace
}  // namespace vakr::desktop
