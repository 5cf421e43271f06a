/*
 * Tests browser_sign_in against the shared state of a SignInFixture, which starts attempts whose
 * address(), finished() and result() the tests watch. Testing helpers take the published authorize
 * address apart and play the browser on its loopback port, while the tests read or change
 * pending_sign_in, sign_in_generation and session under the state's lock. A refusal must leave the
 * state as it was, and every ending must clear the pending record and close the port. An attempt
 * whose record was taken or replaced must end as cancelled without touching a newer one.
 */
#include "oauth/browser_sign_in.h"

#include <gtest/gtest.h>

#include <thread>

#include "oauth/support/raw_client.h"
#include "oauth/support/sign_in_fixture.h"
#include "service/sign_out.h"

namespace vakr::oauth {
namespace {

using namespace std::chrono_literals;
using testing::SignInFixture;

// The message of a finished attempt, or a marker when it did not finish or succeeded.
std::string message_of(const std::optional<Result<service::Snapshot>>& result) {
    // A missing result means the attempt had not finished within the wait of result().
    if (!result)
        return "<still running>";
    if (result->has_value())
        return "<signed in>";
    return result->error();
}

std::optional<service::PendingSignIn> pending(const SharedState& state) {
    // Copies the record under the lock, so no guard is held once this returns.
    return state->lock()->pending_sign_in;
}

TEST(BrowserSignIn, RefusesWhileSignedInBeforeOpeningAnything) {
    SignInFixture fixture;
    fixture.state()->lock()->session = service::Auth{"token", "acct", "a@example.com"};
    bool opened = false;
    auto options = SignInFixture::short_options();
    // The browser callback records whether it ran; the value of the assignment, true, is what it
    // returns.
    options.open_browser = [&](const std::string&) { return opened = true; };
    const auto result = browser_sign_in(fixture.state(), options);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "請先登出現有帳戶");
    EXPECT_FALSE(opened);
    auto guard = fixture.state()->lock();
    // Generation 0 shows that the refusal came before the attempt was given a number.
    EXPECT_EQ(guard->sign_in_generation, 0u);
    EXPECT_FALSE(guard->pending_sign_in.has_value());
}

TEST(BrowserSignIn, RefusesAnOriginThatIsNoUrlWithoutChangingTheState) {
    SignInFixture fixture;
    fixture.state()->lock()->api_client.origin = "no origin at all";
    const auto result = browser_sign_in(fixture.state(), SignInFixture::short_options());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "API 位址無效");
    auto guard = fixture.state()->lock();
    EXPECT_EQ(guard->sign_in_generation, 0u);
    EXPECT_FALSE(guard->pending_sign_in.has_value());
}

TEST(BrowserSignIn, PublishesTheAddressAndRefusesASecondAttempt) {
    SignInFixture fixture;
    auto first = fixture.start();
    const auto address = first->address();
    ASSERT_TRUE(address.has_value());
    const auto parts = testing::authorize_parts(*address);
    ASSERT_TRUE(parts.has_value()) << *address;
    // The redirect URI names the same loopback port that the attempt listens on.
    EXPECT_EQ(parts->redirect_uri, "http://127.0.0.1:" + std::to_string(parts->port) + "/callback");
    EXPECT_EQ(parts->state.size(), 43u);

    const auto waiting = pending(fixture.state());
    ASSERT_TRUE(waiting.has_value());
    EXPECT_EQ(waiting->url, *address);
    // The first attempt is numbered 1, and its pending record carries the published address.
    EXPECT_EQ(waiting->generation, 1u);

    const auto second = browser_sign_in(fixture.state(), SignInFixture::short_options());
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error(), "已有登入進行中");
    // A refused second attempt does not take a generation number.
    EXPECT_EQ(fixture.state()->lock()->sign_in_generation, 1u);

    // The first attempt is untouched: still waiting on its port.
    EXPECT_FALSE(first->finished());
    EXPECT_FALSE(testing::connection_refused(parts->port));
    fixture.cancel_pending();
    EXPECT_EQ(message_of(first->result()), "已取消登入");
}

TEST(BrowserSignIn, EndsWithTheBrowsersAnswerOrTheTimeout) {
    const struct {
        const char* name;
        std::string query;  // without state; empty: the browser never comes back
        std::string message;
    } cases[] = {
        {"denied", "error=access_denied", "已在瀏覽器取消登入"},
        {"other error", "error=temporarily_unavailable%07", "登入失敗：temporarily_unavailable"},
        {"no answer", "", "登入逾時（5 分鐘），請重新登入"},
    };
    // Each case gets a fresh fixture. The browser's query gets the address's own state appended,
    // and afterwards no pending record, no session and no listening port may remain.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SignInFixture fixture;
        auto options = SignInFixture::short_options();
        // Only the case without an answer shortens the wait, so it ends in 300 ms; its message is
        // compared as it stands, whatever the wait was.
        if (c.query.empty())
            options.wait = 300ms;
        auto attempt = fixture.start(options);
        const auto address = attempt->address();
        ASSERT_TRUE(address.has_value());
        const auto parts = testing::authorize_parts(*address);
        ASSERT_TRUE(parts.has_value());
        if (!c.query.empty()) {
            EXPECT_EQ(testing::browser_get(parts->port,
                                           "/callback?" + c.query + "&state=" + parts->state),
                      200);
        }
        EXPECT_EQ(message_of(attempt->result()), c.message);
        EXPECT_FALSE(pending(fixture.state()).has_value());
        EXPECT_FALSE(fixture.state()->lock()->session.has_value());
        EXPECT_TRUE(testing::connection_refused(parts->port));
    }
}

TEST(BrowserSignIn, CancelStoredBeforeTheWaitEndsItAtItsStart) {
    SignInFixture fixture;
    // Phase A holds the lock while it opens the browser: reach the new attempt's signal from
    // there, as a cancel that arrives before the wait begins.
    service::ServiceState* raw = &*fixture.state()->lock();
    auto options = SignInFixture::short_options();
    // raw came from a temporary guard that was released at the end of its statement. It is used
    // only in here, while the attempt itself holds the lock.
    options.open_browser = [raw](const std::string&) {
        // The notification is stored before the wait starts, and the wait must see it at once.
        raw->pending_sign_in->cancel->notify();
        return true;
    };
    auto attempt = fixture.start(options);
    // result(3s) gives up after three seconds, so an attempt that missed the stored cancel shows
    // as still running.
    EXPECT_EQ(message_of(attempt->result(3s)), "已取消登入");
    EXPECT_FALSE(pending(fixture.state()).has_value());
}

TEST(BrowserSignIn, CancelDuringTheWaitEndsItAtOnce) {
    // Cancelling by signing out and cancelling through cancel_pending must end a waiting attempt
    // the same way.
    for (const bool by_sign_out : {false, true}) {
        SCOPED_TRACE(by_sign_out ? "sign_out" : "login_cancel");
        SignInFixture fixture;
        auto attempt = fixture.start();
        const auto address = attempt->address();
        ASSERT_TRUE(address.has_value());
        const auto parts = testing::authorize_parts(*address);
        ASSERT_TRUE(parts.has_value());
        // A short pause, so that the attempt is inside its wait before it is cancelled.
        std::this_thread::sleep_for(30ms);
        ASSERT_FALSE(attempt->finished());
        if (by_sign_out) {
            auto guard = fixture.state()->lock();
            ASSERT_TRUE(service::sign_out(*guard).has_value());
        } else {
            fixture.cancel_pending();
        }
        EXPECT_EQ(message_of(attempt->result(3s)), "已取消登入");
        EXPECT_FALSE(pending(fixture.state()).has_value());
        EXPECT_TRUE(testing::connection_refused(parts->port));
    }
}

TEST(BrowserSignIn, CancelAfterTheCodeArrivedButBeforeTheFinalPhase) {
    SignInFixture fixture;
    auto attempt = fixture.start();
    const auto address = attempt->address();
    ASSERT_TRUE(address.has_value());
    const auto parts = testing::authorize_parts(*address);
    ASSERT_TRUE(parts.has_value());
    {
        // Holding the lock keeps the attempt out of its final phase once the code is in.
        auto guard = fixture.state()->lock();
        // The browser still gets its 200 while the lock is held: answering the callback does not
        // wait for the state.
        EXPECT_EQ(testing::browser_get(parts->port, "/callback?code=abc&state=" + parts->state),
                  200);
        // Taking the record and notifying its signal while the lock is still held is the cancel
        // that the attempt meets on its way into the final phase.
        auto taken = std::exchange(guard->pending_sign_in, std::nullopt);
        ASSERT_TRUE(taken.has_value());
        taken->cancel->notify();
    }
    // Had it sent the token request, the unreachable service's message would come back instead.
    EXPECT_EQ(message_of(attempt->result()), "已取消登入");
    EXPECT_FALSE(fixture.state()->lock()->session.has_value());
    EXPECT_TRUE(testing::connection_refused(parts->port));
}

TEST(BrowserSignIn, SignedInMeanwhileEndsTheAttemptWithoutATokenRequest) {
    SignInFixture fixture;
    auto attempt = fixture.start();
    const auto address = attempt->address();
    ASSERT_TRUE(address.has_value());
    const auto parts = testing::authorize_parts(*address);
    ASSERT_TRUE(parts.has_value());
    {
        // An account appears while the browser is away, and stays until the attempt is done.
        auto guard = fixture.state()->lock();
        // The session is set and the code is delivered while the lock is held, so the attempt
        // finds the session when it reaches its final phase.
        guard->session = service::Auth{"other-token", "acct", "b@example.com"};
        EXPECT_EQ(testing::browser_get(parts->port, "/callback?code=abc&state=" + parts->state),
                  200);
    }
    // A token request would have failed on the closed service port with another message.
    EXPECT_EQ(message_of(attempt->result()), "請先登出現有帳戶");
    auto guard = fixture.state()->lock();
    // The attempt clears its pending record but leaves the other account's session as it was.
    EXPECT_FALSE(guard->pending_sign_in.has_value());
    ASSERT_TRUE(guard->session.has_value());
    EXPECT_EQ(guard->session->access_token, "other-token");
}

TEST(BrowserSignIn, LateFinisherLeavesTheNewerAttemptAlone) {
    SignInFixture fixture;
    auto first = fixture.start();
    const auto first_address = first->address();
    ASSERT_TRUE(first_address.has_value());
    const auto first_parts = testing::authorize_parts(*first_address);
    ASSERT_TRUE(first_parts.has_value());

    // The first attempt's record is taken away before it notices.
    fixture.state()->lock()->pending_sign_in.reset();

    // The second attempt gets generation 2 and an address of its own.
    auto second = fixture.start();
    const auto second_address = second->address();
    ASSERT_TRUE(second_address.has_value());
    EXPECT_NE(*second_address, *first_address);

    // The first browser comes back late with a valid code for the first attempt.
    EXPECT_EQ(
        testing::browser_get(first_parts->port, "/callback?code=late&state=" + first_parts->state),
        200);
    // The first attempt's record is gone, so its code is dropped and it ends as cancelled.
    EXPECT_EQ(message_of(first->result()), "已取消登入");

    // The late finisher leaves the newer attempt's record, address and wait untouched.
    const auto still = pending(fixture.state());
    ASSERT_TRUE(still.has_value());
    EXPECT_EQ(still->generation, 2u);
    EXPECT_EQ(still->url, *second_address);
    EXPECT_FALSE(second->finished());

    // Cancelling ends the second attempt as well, so no thread is left waiting.
    fixture.cancel_pending();
    EXPECT_EQ(message_of(second->result()), "已取消登入");
}

}  // namespace
}  // namespace vakr::oauth
