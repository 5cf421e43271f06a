// The refresh schedule and the handling of every kind of answer, against a scripted local
// HTTPS service and the manual clock.
#include "service/refresh.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "backend/service_error.h"
#include "base/sha256.h"
#include "service/snapshot.h"
#include "service/support/service_state_fixture.h"
#include "support/test_service.h"

namespace {

using namespace std::chrono_literals;
using vakr::service::Auth;
using vakr::testing::catalogue_font;
using vakr::testing::catalogue_json;
using vakr::testing::font_of_family;
using vakr::testing::free_catalogue_json;
using vakr::testing::free_font_record;
using vakr::testing::ServiceReply;
using vakr::testing::ServiceRequest;
using vakr::testing::ServiceStateFixture;
using vakr::testing::TestService;

// Paths the scripted service answers on; service.count() and the handlers match on these exact
// strings, so they must equal what the refresh code requests.
constexpr const char* kCatalogue = "/api/desktop/v1/fonts";
constexpr const char* kFreeList = "/api/free-desktop.php";

// Builds a catalogue answer with `count` records, ids "f0", "f1" and so on; 500 records are
// accepted, while 501 give the invalid-catalogue notice.
std::string big_catalogue(std::size_t count) {
    std::vector<vakr::fonts::FontInfo> fonts;
    for (std::size_t i = 0; i < count; ++i)
        fonts.push_back(catalogue_font("f" + std::to_string(i)));
    return catalogue_json(fonts);
}

TEST(RefreshSchedule, FollowsTheIntervalsOnTheInjectedClock) {
    ServiceStateFixture fixture;
    TestService service;
    // The handlers run on the service's thread, so the recorded times and free_fails are only
    // touched under this mutex.
    std::mutex mutex;
    std::vector<std::chrono::seconds> catalogue_times, free_times;
    const auto start = fixture.clock->now();
    auto since_start = [&] {
        return std::chrono::duration_cast<std::chrono::seconds>(fixture.clock->now() - start);
    };
    service.on("GET", kCatalogue, [&](const ServiceRequest&) {
        std::lock_guard lock(mutex);
        catalogue_times.push_back(since_start());
        return ServiceReply{200, catalogue_json({catalogue_font("a")})};
    });
    bool free_fails = false;
    service.on("GET", kFreeList, [&](const ServiceRequest&) {
        std::lock_guard lock(mutex);
        free_times.push_back(since_start());
        return free_fails ? ServiceReply{503, ""} : ServiceReply{200, "[]"};
    });

    auto state = fixture.make(service.client());
    state.session = Auth{"tok", "acc", "e@x.hk"};
    // A tick every 2 s for 700 s; the free list fails between 250 s and 320 s.
    for (int tick = 0; tick <= 350; ++tick) {
        {
            std::lock_guard lock(mutex);
            // Set before each run so the handler answers 503 only while the manual clock is inside
            // the 250 s to 320 s window.
            free_fails = since_start() >= 250s && since_start() < 320s;
        }
        vakr::service::run_due_refreshes(state);
        fixture.clock->advance(2s);
    }
    // Every 60 s from 0 to 660 s, twelve requests; the next one, at 720 s, lies past the last tick
    // at 700 s.
    std::vector<std::chrono::seconds> expected_catalogue;
    for (int t = 0; t <= 700; t += 60)
        expected_catalogue.push_back(std::chrono::seconds(t));
    EXPECT_EQ(catalogue_times, expected_catalogue);
    // 0 ok (+300); 300 fails (+60); 360 ok (+300); 660 ok.
    EXPECT_EQ(free_times, (std::vector<std::chrono::seconds>{0s, 300s, 360s, 660s}));
    // The notice left by the failure at 300 s is cleared again by the success at 360 s.
    EXPECT_FALSE(state.free_notice.has_value());
}

// With no session the schedule sends only the free-list request and leaves catalogue_due as it
// was.
TEST(RefreshSchedule, SignedOutSendsNoCatalogueRequestButTheRefreshCommandStillMovesTheDueTime) {
    ServiceStateFixture fixture;
    TestService service;
    service.reply("GET", kFreeList, {200, "[]"});
    auto state = fixture.make(service.client());
    vakr::service::run_due_refreshes(state);
    EXPECT_EQ(service.count(kCatalogue), 0u);
    EXPECT_EQ(service.count(kFreeList), 1u);
    EXPECT_EQ(state.catalogue_due, fixture.clock->now());  // untouched by the schedule

    // Called directly without a session, refresh_catalogue sends nothing but still moves the due
    // time one minute on.
    vakr::service::refresh_catalogue(state);
    EXPECT_EQ(service.count(kCatalogue), 0u);
    EXPECT_EQ(state.catalogue_due, fixture.clock->now() + 60s);
}

TEST(RefreshCatalogue, SendsTheBearerTokenAndReplacesTheCatalogue) {
    ServiceStateFixture fixture;
    TestService service;
    // 500 records, the most the catalogue accepts, so the whole list must come through.
    const std::string body = big_catalogue(500);
    service.reply("GET", kCatalogue, {200, body});
    auto state = fixture.make(service.client());
    state.session = Auth{"tok-1", "acc", "e@x.hk"};
    // A stale notice is set so a successful refresh can be seen clearing it.
    state.notice = "old";
    vakr::service::refresh_catalogue(state);
    ASSERT_EQ(service.requests().size(), 1u);
    EXPECT_EQ(service.requests()[0].authorization, "Bearer tok-1");
    EXPECT_EQ(state.catalogue.size(), 500u);
    EXPECT_FALSE(state.notice.has_value());
    EXPECT_TRUE(state.online);
}

TEST(RefreshCatalogue, BadAnswersBecomeTheNoticeAndKeepTheLastGoodState) {
    struct Case {
        const char* name;
        ServiceReply reply;
        std::string notice;
        bool online;
    };
    // Expected both for a 500 with an empty body and for an answer that arrives after the client's
    // time-out.
    const std::string transport(vakr::backend::kTransportMessage);
    const std::vector<Case> cases = {
        {"401 with a service text",
         {401, R"({"error":"  token expired \u0007 "})"},
         "token expired",
         true},
        {"401 without text", {401, "{}"}, std::string(vakr::backend::kRefusalMessage), true},
        {"409 html", {409, "<html>"}, std::string(vakr::backend::kConflictMessage), true},
        {"503 with text", {503, R"({"error":"maintenance"})"}, "maintenance", true},
        {"500 empty", {500, ""}, transport, true},
        {"302 is not followed",
         {302, "", {{"Location", "/elsewhere"}}},
         std::string(vakr::backend::kRefusalMessage),
         true},
        {"not JSON", {200, "<html>"}, "服務回應格式無效", true},
        {"an object", {200, R"({"fonts":[]})"}, "服務回應格式無效", true},
        {"trailing content", {200, "[] []"}, "服務回應格式無效", true},
        {"empty body", {200, ""}, "服務回應格式無效", true},
        {"501 records", {200, big_catalogue(501)}, "字體目錄無效", true},
        {"id with a dot", {200, catalogue_json({catalogue_font("a.b")})}, "字體目錄無效", true},
        {"over 1 MiB", {200, std::string(1'048'577, ' ')}, "服務回應超出大小限制", true},
        {"slower than the time-out", {200, "[]", {}, 1500ms}, transport, false},
    };
    // One service serves every case; its handler returns whatever `current` holds, set under the
    // mutex before each run.
    TestService service;
    ServiceReply current;
    std::mutex mutex;
    service.on("GET", kCatalogue, [&](const ServiceRequest&) {
        std::lock_guard lock(mutex);
        return current;
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard lock(mutex);
            current = c.reply;
        }
        // A fresh fixture per case, so the clock, stores and due times start anew; the client's
        // 400 ms time-out is what the 1500 ms delayed case exceeds.
        ServiceStateFixture fixture;
        auto state = fixture.make(service.client(400ms));
        state.session = Auth{"tok", "acc", "e@x.hk"};
        // A known single-record catalogue so each failing case can be seen keeping the last good
        // list.
        state.catalogue = {catalogue_font("kept")};
        vakr::service::refresh_catalogue(state);
        EXPECT_EQ(state.notice, c.notice);
        ASSERT_EQ(state.catalogue.size(), 1u);
        EXPECT_EQ(state.catalogue[0].id, "kept");
        EXPECT_TRUE(state.session.has_value());  // a failed refresh never signs out
        // Every failure, whatever its kind, still schedules the next try one minute on; online is
        // false only when no answer arrived in time.
        EXPECT_EQ(state.catalogue_due, fixture.clock->now() + 60s);
        EXPECT_EQ(state.online, c.online);
    }
}

TEST(RefreshCatalogue, OnlineFollowsReachability) {
    ServiceStateFixture fixture;
    TestService service;
    service.reply("GET", kCatalogue, {200, "[]"});
    auto state = fixture.make(service.client());
    state.session = Auth{"tok", "acc", "e@x.hk"};
    // A copy of the working client; its http part is reused to build a client aimed at an origin
    // nobody answers on.
    const auto reachable = state.api_client;
    state.api_client =
        vakr::backend::ApiClient{"api", vakr::testing::unreachable_origin(), reachable.http};
    vakr::service::refresh_catalogue(state);
    EXPECT_FALSE(state.online);
    EXPECT_EQ(state.notice, std::string(vakr::backend::kTransportMessage));
    // The snapshot built from the state carries the same offline flag.
    EXPECT_FALSE(vakr::service::build_snapshot(state).online);

    // Going back to the reachable client turns online on again and clears the transport notice.
    state.api_client = reachable;
    vakr::service::refresh_catalogue(state);
    EXPECT_TRUE(state.online);
    EXPECT_FALSE(state.notice.has_value());
}

TEST(RefreshFreeFonts, AnyFailureKeepsTheListAndRetriesAfterAMinute) {
    const std::string file = font_of_family(u"Free");
    const auto good = free_font_record("free-good", file);
    auto broken = good;
    broken.info.id = "free-broken";
    // A record claiming zero bytes is invalid, which makes the whole free list invalid.
    broken.bytes = 0;
    std::vector<vakr::fonts::FreeFont> too_many;
    // 501 records, one more than the list may hold.
    for (int i = 0; i < 501; ++i) {
        auto f = good;
        f.info.id = "free-" + std::to_string(i);
        too_many.push_back(f);
    }
    // One answer for each kind of failure: an HTTP error, a missing path, not JSON, a bad record,
    // a repeated id, too many records, over 1 MiB, and slower than the time-out.
    const ServiceReply failures[] = {
        {500, R"({"error":"down"})"},
        {404, ""},
        {200, "not json"},
        {200, free_catalogue_json({broken})},
        {200, free_catalogue_json({good, good})},  // repeated id
        {200, free_catalogue_json(too_many)},
        {200, std::string(1'048'577, ' ')},
        {200, "[]", {}, 1500ms},
    };
    TestService service;
    ServiceReply current;
    std::mutex mutex;
    service.on("GET", kFreeList, [&](const ServiceRequest&) {
        std::lock_guard lock(mutex);
        return current;
    });
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.body.substr(0, 40));
        ServiceStateFixture fixture;
        auto state = fixture.make(service.client(400ms));
        {
            std::lock_guard lock(mutex);
            // A good list is loaded first so there is something to keep; success sets the next
            // refresh five minutes on.
            current = {200, free_catalogue_json({good})};
        }
        vakr::service::refresh_free_fonts(state);
        ASSERT_EQ(state.free_store.free_catalogue.size(), 1u);
        EXPECT_EQ(state.free_due, fixture.clock->now() + 300s);

        {
            std::lock_guard lock(mutex);
            current = failure;
        }
        vakr::service::refresh_free_fonts(state);
        // Unlike the catalogue, every free-list failure gives the same fixed notice, whatever its
        // cause.
        EXPECT_EQ(state.free_notice,
                  "免費字體暫未能載入。請稍後重新整理；已啟用的免費字體仍可使用。");
        ASSERT_EQ(state.free_store.free_catalogue.size(), 1u);
        EXPECT_EQ(state.free_store.free_catalogue[0], good);
        // After a failure the next try comes after one minute instead of five.
        EXPECT_EQ(state.free_due, fixture.clock->now() + 60s);

        {
            std::lock_guard lock(mutex);
            // An empty list is a valid answer: it replaces the kept list and clears the notice,
            // showing the earlier kept list came from the failure handling.
            current = {200, "[]"};
        }
        vakr::service::refresh_free_fonts(state);
        EXPECT_FALSE(state.free_notice.has_value());
        EXPECT_TRUE(state.free_store.free_catalogue.empty());
    }
}

TEST(RunDueRefreshes, RemovesCatalogueFontsLeftRegisteredWhileSignedOut) {
    ServiceStateFixture fixture;
    TestService service;
    service.reply("GET", kFreeList, {200, "[]"});
    auto state = fixture.make(service.client());
    state.session = Auth{"tok", "acc", "e@x.hk"};
    const std::string file = font_of_family(u"Left");
    // The font is installed while signed in, then the session is dropped to leave it registered
    // with no account.
    ASSERT_TRUE(state.managed_store.install("left", file, vakr::base::sha256_hex(file)));
    state.session.reset();
    // With no session, the due run removes the store's fonts from the journal and the registry,
    // and still never asks for the catalogue.
    vakr::service::run_due_refreshes(state);
    EXPECT_TRUE(state.managed_store.journal().empty());
    EXPECT_FALSE(fixture.registry->is_registered(state.managed_store.font_path("left")));
    EXPECT_EQ(service.count(kCatalogue), 0u);
}

}  // namespace
