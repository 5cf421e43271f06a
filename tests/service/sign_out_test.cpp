/*
 * Checks sign_out and revoke_session against the scripted local HTTPS service and the fixture's
 * fake font registry. sign_out removes the managed fonts and their journal entries, then sends a
 * logout POST with the bearer token if a session exists, and clears the session, catalogue, notice
 * and any waiting browser sign-in; its result holds email, fonts and pending fields. The tests pin
 * that fonts go before the service is asked, that an unreachable or hanging service neither blocks
 * nor fails the sign-out, and that a removal failure becomes both the error and the notice while
 * the user is still signed out.
 */
#include "service/sign_out.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "base/sha256.h"
#include "fonts/support/font_store_access.h"
#include "service/cancel_signal.h"
#include "service/support/service_state_fixture.h"
#include "support/test_service.h"

namespace {

using namespace std::chrono_literals;
using vakr::service::Auth;
using vakr::service::PendingSignIn;
using vakr::testing::catalogue_font;
using vakr::testing::font_of_family;
using vakr::testing::ServiceReply;
using vakr::testing::ServiceRequest;
using vakr::testing::ServiceStateFixture;
using vakr::testing::TestService;

constexpr const char* kLogout = "/api/desktop/v1/auth/logout";

// Signs in as "tok-5" with two catalogue fonts, both installed and registered, so sign-out has
// real files and registrations to remove.
void sign_in_with_fonts(vakr::service::ServiceState& state) {
    state.session = Auth{"tok-5", "acc", "e@x.hk"};
    state.catalogue = {catalogue_font("one"), catalogue_font("two")};
    for (const std::string id : {"one", "two"}) {
        const std::string file = font_of_family(u"F");
        ASSERT_TRUE(state.managed_store.install(id, file, vakr::base::sha256_hex(file)));
    }
}

TEST(SignOut, RemovesFontsTellsTheServiceAndForgetsTheAccount) {
    TestService service;
    service.reply("POST", kLogout, {204, ""});
    ServiceStateFixture fixture;
    auto state = fixture.make(service.client());
    sign_in_with_fonts(state);
    // A stale notice is set so its clearing by sign_out can be seen.
    state.notice = "old";

    auto result = vakr::service::sign_out(state);
    ASSERT_TRUE(result.has_value()) << result.error();
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].authorization, "Bearer tok-5");
    EXPECT_FALSE(state.session.has_value());
    EXPECT_TRUE(state.catalogue.empty());
    EXPECT_TRUE(state.managed_store.journal().empty());
    EXPECT_EQ(fixture.registry->registered_count(), 0u);
    EXPECT_FALSE(state.notice.has_value());
    EXPECT_FALSE(result->email.has_value());
    // After sign-out the result holds no email and no fonts, as a signed-out snapshot would.
    EXPECT_TRUE(result->fonts.empty());
}

TEST(SignOut, SignedOutSendsNothingButStillCleansTheStore) {
    TestService service;
    ServiceStateFixture fixture;
    auto state = fixture.make(service.client());
    // A leftover journal entry is written straight into the store; with no session no request goes
    // out, yet the store is still emptied.
    vakr::fonts::FontStoreTestAccess::journal(state.managed_store)["leftover"] = {false, ""};
    state.notice = "old";
    ASSERT_TRUE(vakr::service::sign_out(state).has_value());
    EXPECT_TRUE(service.requests().empty());
    EXPECT_TRUE(state.managed_store.journal().empty());
    EXPECT_FALSE(state.notice.has_value());
}

TEST(SignOut, RemovesEveryFontBeforeAHangingServiceIsAsked) {
    TestService service;
    ServiceStateFixture fixture;
    auto state = fixture.make(service.client(500ms));
    sign_in_with_fonts(state);
    const auto one = state.managed_store.font_path("one");
    const auto journal = state.managed_store.root / "journal.json";
    // Atomic because the handler runs on the service's thread while the test thread reads the flag
    // afterwards.
    std::atomic<bool> files_gone_on_arrival = false;
    service.on("POST", kLogout, [&](const ServiceRequest&) {
        // Checked at the moment the logout arrives: the font file is gone and the journal already
        // reads "{}", proving removal happens before the request.
        files_gone_on_arrival =
            !std::filesystem::exists(one) && vakr::testing::read_file(journal) == "{}";
        return ServiceReply{200, "", {}, 5s};  // far beyond the client's time-out
    });

    const auto started = std::chrono::steady_clock::now();
    auto result = vakr::service::sign_out(state);
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(service.count(kLogout), 1u);
    EXPECT_TRUE(files_gone_on_arrival);
    EXPECT_LT(took, 4s);  // the client's time-out ended the wait, not the service
    EXPECT_FALSE(result->email.has_value());
    EXPECT_TRUE(result->fonts.empty());
    EXPECT_TRUE(result->pending.empty());
}

// The unreachable client shares the working client's http part and differs only in its origin;
// sign-out still succeeds and leaves nothing registered.
TEST(SignOut, AnUnreachableServiceIsIgnored) {
    TestService service;
    ServiceStateFixture fixture;
    auto reachable = service.client();
    auto state = fixture.make(
        vakr::backend::ApiClient{"api", vakr::testing::unreachable_origin(), reachable.http});
    sign_in_with_fonts(state);
    auto result = vakr::service::sign_out(state);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(fixture.registry->registered_count(), 0u);
    EXPECT_FALSE(state.session.has_value());
    EXPECT_FALSE(state.notice.has_value());
}

// A waiting browser sign-in is dropped and its cancel signal raised; sign_in_generation stays at
// 3, so sign-out does not bump it.
TEST(SignOut, CancelsAWaitingBrowserSignIn) {
    ServiceStateFixture fixture;
    auto state = fixture.make();
    auto cancel = std::make_shared<vakr::service::CancelSignal>();
    state.pending_sign_in = PendingSignIn{"https://example/authorize", cancel, 3};
    state.sign_in_generation = 3;
    ASSERT_TRUE(vakr::service::sign_out(state).has_value());
    EXPECT_FALSE(state.pending_sign_in.has_value());
    EXPECT_TRUE(cancel->try_take());  // kept for the attempt's next wait
    EXPECT_EQ(state.sign_in_generation, 3u);
}

// Removing "two" fails: sign_out returns an error starting "two: " that is also the notice, yet
// the logout is sent, the session and catalogue are cleared and "two" stays pending.
TEST(SignOut, ARemovalFailureIsReportedButTheUserIsSignedOut) {
    TestService service;
    service.reply("POST", kLogout, {200, ""});
    ServiceStateFixture fixture;
    auto state = fixture.make(service.client());
    sign_in_with_fonts(state);
    fixture.registry->fail_remove_of(state.managed_store.font_path("two"));

    auto result = vakr::service::sign_out(state);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(state.notice, result.error());
    EXPECT_EQ(result.error().rfind("two: ", 0), 0u) << result.error();
    EXPECT_FALSE(state.session.has_value());
    EXPECT_TRUE(state.catalogue.empty());
    EXPECT_EQ(service.count(kLogout), 1u);
    const auto snapshot = vakr::service::build_snapshot(state);
    EXPECT_FALSE(snapshot.email.has_value());
    EXPECT_EQ(snapshot.pending, std::vector<std::string>{"two"});
}

// revoke_session sends exactly one logout with the token it is given; a 500 answer brings no
// second attempt.
TEST(RevokeSession, SendsOneLogoutWithTheGivenToken) {
    TestService service;
    service.reply("POST", kLogout, {500, ""});
    vakr::service::revoke_session(service.client(), "new-token");
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].authorization, "Bearer new-token");
}

}  // namespace
