// The exit hand-shake: close and exit requests are refused until the clean-up succeeded, at most
// one clean-up runs, and a failed one leaves the notice and lets the next request retry.

#include <gtest/gtest.h>

#include <thread>

#include "desktop/exit_handshake.h"
#include "desktop/support/state_fixture.h"
#include "fonts/journal.h"
#include "support/temp_dir.h"

namespace vakr::desktop {
namespace {

using namespace std::chrono_literals;
using testing::RecordingApp;
using testing::StateFixture;

WindowEvent close_request() {
    return WindowEvent{WindowEvent::Kind::close_requested};
}
RunEvent exit_request() {
    return RunEvent{RunEvent::Kind::exit_requested, std::nullopt};
}

TEST(ExitHandshake, CloseIsRefusedThenTheCleanUpPermitsTheExit) {
    StateFixture fixture;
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
    StateFixture fixture;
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
    StateFixture fixture([&](StateFixture& f) {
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
        EXPECT_TRUE(guard->notice->starts_with(k_exit_cleanup_failed)) << *guard->notice;
        EXPECT_NE(guard->notice->find("free-stuck"), std::string::npos) << *guard->notice;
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

}  // namespace
}  // namespace vakr::desktop
