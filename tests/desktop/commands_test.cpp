// The command surface over a real service state: exact names, argument decoding before any
// lock, the small bodies, and the order of the one lock.

#include <gtest/gtest.h>

#include <array>
#include <string_view>
#include <thread>

#include "desktop/commands.h"
#include "desktop/support/managed_state_fixture.h"

namespace vakr::desktop {
namespace {

using namespace std::chrono_literals;
using testing::make_call;
using testing::ManagedStateFixture;
using testing::RecordingReply;

// The names are compared as an ordered array of 13, so their order is checked as well as their
// spelling.
TEST(Commands, NamesMatchExactly) {
    const std::array<std::string_view, 13> expected = {
        "snapshot",        "login",     "login_browser", "login_url",  "login_cancel",
        "logout",          "refresh",   "activate",      "deactivate", "activate_free",
        "deactivate_free", "configure", "cleanup"};
    EXPECT_EQ(command_names(), expected);
    for (auto name : expected)
        EXPECT_TRUE(is_command(name)) << name;
    // Names are compared exactly. Case, surrounding spaces, a dash or camel case, a trailing
    // newline and facility-style names are all refused.
    for (const char* name : {"Snapshot", "snapshot ", " snapshot", "SNAPSHOT", "login-url",
                             "loginUrl", "", "window.close", "activate\n"}) {
        EXPECT_FALSE(is_command(name)) << name;
    }
    // The length-8 view ends in a NUL, and it must not match "cleanup". This shows the comparison
    // uses the view's full length, not a C-string prefix.
    EXPECT_FALSE(is_command(std::string_view("cleanup\0", 8)));
}

TEST(Commands, BadArgumentsAreRefusedWithoutTakingTheLock) {
    ManagedStateFixture fixture;
    ASSERT_TRUE(fixture.state);
    struct Case {
        const char* command;
        const char* args;
        const char* key;
    };
    // The cases cover a missing key, a value of the wrong JSON type, a key in the wrong case, and
    // a config given as an object that is still refused.
    const Case cases[] = {
        {"activate", "{}", "id"},
        {"activate", R"({"id":7})", "id"},
        {"deactivate", R"({"id":true})", "id"},
        {"activate_free", R"({"id":null})", "id"},
        {"deactivate_free", R"({"ID":"free-a"})", "id"},
        {"login", R"({"password":"x"})", "email"},
        {"login", R"({"email":"a@b"})", "password"},
        {"login", R"({"email":1,"password":"x"})", "email"},
        {"configure", "{}", "config"},
        {"configure", R"({"config":"api"})", "config"},
        {"configure", R"({"config":{"mode":"api"}})", "config"},
    };
    // Holding the lock: a command that tried to take it could not answer.
    auto guard = fixture.state->lock();
    for (const auto& c : cases) {
        auto reply = std::make_shared<RecordingReply>();
        // run_command runs on its own thread. If it tried to take the lock held above, it would
        // block and never answer within the five-second wait.
        std::thread task(run_command, fixture.state, make_call(c.command, c.args, reply));
        const bool answered = reply->wait(5s);
        // Releasing the lock on a timeout lets the blocked task finish, so the join below cannot
        // hang.
        if (!answered)
            guard.unlock();  // let the stray task finish before failing
        task.join();
        ASSERT_TRUE(answered) << c.command << " " << c.args;
        EXPECT_FALSE(reply->ok());
        const std::string text = reply->text();
        // The refusal names both the key and the command in backticks, for example "invalid args
        // `id` for command `activate`".
        EXPECT_NE(text.find("`" + std::string(c.key) + "`"), std::string::npos) << text;
        EXPECT_NE(text.find("`" + std::string(c.command) + "`"), std::string::npos) << text;
    }
}

TEST(Commands, EachNameRunsItsOwnOperation) {
    // Each operation leaves its own mark: a message of its own, or the one notice it clears.
    // (login_browser starts a browser and refresh asks the service: not here.)
    struct Case {
        const char* command;
        const char* args;
        bool ok;
        const char* text;  // the message; for a snapshot, a part of it
    };
    // For the "ok" rows, text is a part of the returned snapshot; for failures, it is the whole
    // message. deactivate, logout and cleanup clear notice and keep freeNotice, while
    // deactivate_free does the reverse. activate and activate_free of ids the fixture lacks fail.
    const Case cases[] = {
        {"snapshot", "{}", true, R"("notice":"n")"},
        {"activate", R"({"id":"a"})", false, "找不到此字體"},
        {"activate_free", R"({"id":"free-a"})", false, "免費字體暫未提供，請重新整理字體庫"},
        {"deactivate", R"({"id":"a"})", true, R"("freeNotice":"f","pending":[],"notice":null)"},
        {"deactivate_free", R"({"id":"free-a"})", true,
         R"("freeNotice":null,"pending":[],"notice":"n")"},
        {"logout", "{}", true, R"("freeNotice":"f","pending":[],"notice":null)"},
        {"cleanup", "{}", true, R"("freeNotice":"f","pending":[],"notice":null)"},
        {"configure", R"({"config":{"mode":"api","baseUrl":"https://elsewhere.example"}})", false,
         "正式版只可連接建置時設定的 HTTPS 服務位址"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // Each case gets a fresh fixture, so one operation's changes to notices or fonts cannot
        // reach the next case.
        ManagedStateFixture fixture;
        {
            // The braces release the lock before run_command, which takes the same lock itself and
            // would otherwise block.
            auto guard = fixture.state->lock();
            guard->notice = "n";
            guard->free_notice = "f";
        }
        auto reply = std::make_shared<RecordingReply>();
        run_command(fixture.state, make_call(c.command, c.args, reply));
        EXPECT_EQ(reply->ok(), c.ok) << reply->text();
        if (c.ok) {
            EXPECT_NE(reply->text().find(c.text), std::string::npos) << reply->text();
        } else {
            EXPECT_EQ(reply->text(), c.text);
        }
    }
}

TEST(Commands, LoginAlwaysRejects) {
    ManagedStateFixture fixture;
    auto login = [&] {
        auto reply = std::make_shared<RecordingReply>();
        run_command(fixture.state,
                    make_call("login", R"({"email":"a@b.c","password":"p"})", reply));
        EXPECT_FALSE(reply->ok());
        return reply->text();
    };
    // Without a session, password login is refused outright.
    EXPECT_EQ(login(), "正式版本不支援密碼登入，請使用瀏覽器登入");
    // lock() returns a guard that lasts until the end of the full expression, so the session is
    // set under the lock and released at once.
    fixture.state->lock()->session = service::Auth{"token", "acct", "a@b.c"};
    // Once a session exists, the sign-out-first message is returned instead.
    EXPECT_EQ(login(), "請先登出現有帳戶");
}

TEST(Commands, LoginUrlAndLoginCancel) {
    ManagedStateFixture fixture;
    auto call = [&](const char* command) {
        auto reply = std::make_shared<RecordingReply>();
        run_command(fixture.state, make_call(command, "{}", reply));
        EXPECT_TRUE(reply->ok()) << command << ": " << reply->text();
        // Each call must answer exactly once, whether or not a sign-in is pending.
        EXPECT_EQ(reply->answers(), 1);
        return reply->text();
    };
    // With nothing pending, the address is answered as JSON null.
    EXPECT_EQ(call("login_url"), "null");
    const std::string quiet = call("login_cancel");  // nothing pending: just the snapshot
    EXPECT_TRUE(quiet.starts_with("{\"native\":true,\"devTools\":false,")) << quiet;

    auto signal = std::make_shared<service::CancelSignal>();
    fixture.state->lock()->pending_sign_in =
        service::PendingSignIn{"https://fonts.vakr.example/desktop/authorize?a=\"1\"", signal, 1};
    // The embedded quote comes back escaped, which shows the address is answered as a JSON string.
    EXPECT_EQ(call("login_url"), R"("https://fonts.vakr.example/desktop/authorize?a=\"1\"")");
    EXPECT_FALSE(signal->try_take()) << "asking for the address cancels nothing";

    const std::string cancelled = call("login_cancel");
    EXPECT_TRUE(cancelled.starts_with("{\"native\":true")) << cancelled;
    EXPECT_FALSE(fixture.state->lock()->pending_sign_in);
    // The signal keeps the wake-up until a waiter takes it, so an attempt that checks only after
    // the cancel still sees it.
    EXPECT_TRUE(signal->try_take()) << "the waiting attempt finds the stored wake-up";
    EXPECT_EQ(call("login_url"), "null");
}

TEST(Commands, SnapshotWaitsForTheLockHolderAndSeesItsWork) {
    ManagedStateFixture fixture;
    auto guard = fixture.state->lock();
    auto reply = std::make_shared<RecordingReply>();
    std::thread task(run_command, fixture.state, make_call("snapshot", "{}", reply));
    // The 200 ms with no answer shows that snapshot blocks on the lock rather than reading the
    // state without it.
    EXPECT_FALSE(reply->wait(200ms)) << "answered while another task held the lock";
    // The notice changes while the lock is still held. Seeing it in the reply proves the snapshot
    // was taken after the holder released the lock.
    guard->notice = "after the holder";
    guard.unlock();
    ASSERT_TRUE(reply->wait());
    task.join();
    EXPECT_TRUE(reply->ok());
    EXPECT_NE(reply->text().find(R"("notice":"after the holder")"), std::string::npos)
        << reply->text();
}

TEST(Commands, InvokeHandlerDispatchesOnlyCommands) {
    // The folder outlives the app, which keeps the state and its open files: Windows removes no
    // folder that holds an open file.
    ManagedStateFixture fixture;
    testing::RecordingApp app;
    {
        auto reply = std::make_shared<RecordingReply>();
        auto call = make_call("snapshot", "{}", reply);
        // A known command is handled even with no State managed; the reply is
        // state_not_managed_message instead of being left to the shell.
        EXPECT_TRUE(invoke_handler(app, call)) << "a command is handled even before State";
        ASSERT_TRUE(reply->wait());
        EXPECT_FALSE(reply->ok());
        EXPECT_EQ(reply->text(), state_not_managed_message());
    }
    {
        // Arguments are decoded before the state is looked at.
        auto reply = std::make_shared<RecordingReply>();
        // The argument error is reported even though no State is managed, because arguments are
        // decoded first.
        auto call = make_call("activate", R"({"id":1})", reply);
        EXPECT_TRUE(invoke_handler(app, call));
        ASSERT_TRUE(reply->wait());
        EXPECT_FALSE(reply->ok());
        EXPECT_TRUE(reply->text().starts_with("invalid args `id` for command `activate`"))
            << reply->text();
    }
    ASSERT_TRUE(app.state().manage<State>(fixture.state));
    // Once State is managed, an unknown or inexactly spelled name makes invoke_handler return
    // false without touching the reply.
    for (const char* name : {"Snapshot", "snapshot ", "nope"}) {
        auto reply = std::make_shared<RecordingReply>();
        auto call = make_call(name, "{}", reply);
        EXPECT_FALSE(invoke_handler(app, call)) << name;
        EXPECT_FALSE(reply->answered()) << "the shell answers an unhandled call, not the handler";
    }
    auto reply = std::make_shared<RecordingReply>();
    auto call = make_call("login_url", "{}", reply);
    // A known command now reaches the managed state; with nothing pending, login_url answers null.
    EXPECT_TRUE(invoke_handler(app, call));
    ASSERT_TRUE(reply->wait());
    EXPECT_TRUE(reply->ok());
    EXPECT_EQ(reply->text(), "null");
}

}  // namespace
}  // namespace vakr::desktop
