// activate_font against a scripted local HTTPS service.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "backend/service_error.h"
#include "base/fifo_mutex.h"
#include "base/sha256.h"
#include "fonts/support/font_store_access.h"
#include "service/font_operations.h"
#include "service/snapshot.h"
#include "service/support/service_state_fixture.h"
#include "support/test_service.h"

namespace {

using namespace std::chrono_literals;
using vakr::service::Auth;
using vakr::testing::catalogue_font;
using vakr::testing::font_of_family;
using vakr::testing::Gate;
using vakr::testing::ServiceReply;
using vakr::testing::ServiceRequest;
using vakr::testing::ServiceStateFixture;
using vakr::testing::TestService;

// The one download endpoint every test scripts; the id abc matches the catalogue entry that Signed
// sets up.
constexpr const char* kFile = "/api/desktop/v1/fonts/abc/file";

// A signed-in service state wired to the test service, with a fixed bearer token and a catalogue
// holding only font abc. fixture is declared first so that it is built before state, which
// fixture.make produces.
struct Signed {
    ServiceStateFixture fixture;
    vakr::service::ServiceState state;
    // The client timeout defaults to 400 ms; the download-failure test passes its own per case.
    explicit Signed(const TestService& service, std::chrono::milliseconds timeout = 400ms)
        : state(fixture.make(service.client(timeout))) {
        state.session = Auth{"tok-9", "acc", "e@x.hk"};
        state.catalogue = {catalogue_font("abc", "Catalogue Name")};
    }
};

// A successful download reply whose X-Font-SHA256 header carries the given digest, which
// activate_font checks the body against.
ServiceReply file_reply(const std::string& file, std::string digest) {
    return {200, file, {{"X-Font-SHA256", std::move(digest)}}};
}

TEST(ActivateFont, DownloadsVerifiesAndRegistersTheFont) {
    TestService service;
    const std::string file = font_of_family(u"Real Family");
    service.reply("GET", kFile, file_reply(file, vakr::base::sha256_hex(file)));
    Signed s(service);
    s.state.notice = "old";

    auto result = vakr::service::activate_font(s.state, "abc");
    ASSERT_TRUE(result.has_value()) << result.error();
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = requests[0];
    EXPECT_EQ(request.authorization, "Bearer tok-9");
    EXPECT_EQ(request.device, s.state.device_id);
    // The font is registered from its path in the managed store, which also holds the downloaded
    // bytes unchanged.
    EXPECT_EQ(s.fixture.registry->is_registered(s.state.managed_store.font_path("abc")), true);
    EXPECT_EQ(vakr::testing::read_file(s.state.managed_store.font_path("abc")), file);
    EXPECT_FALSE(s.state.notice.has_value());
    ASSERT_EQ(result->fonts.size(), 1u);
    EXPECT_TRUE(result->fonts[0].active);
    EXPECT_EQ(result->fonts[0].info.family, "Real Family");
    EXPECT_TRUE(result->pending.empty());

    // Again: downloaded once more, nothing else happens, the notice is cleared.
    s.state.notice = "again";
    // Clearing the recorded calls lets the next check show that a second activation of an active
    // font registers nothing again.
    s.fixture.registry->clear_calls();
    ASSERT_TRUE(vakr::service::activate_font(s.state, "abc").has_value());
    // The count includes the first request, so 2 means exactly one more download.
    EXPECT_EQ(service.count(kFile), 2u);
    EXPECT_TRUE(s.fixture.registry->calls().empty());
    EXPECT_FALSE(s.state.notice.has_value());
}

TEST(ActivateFont, TheDigestMustComeFromTheServiceAnswer) {
    const std::string file = font_of_family(u"Family");
    const std::string digest = vakr::base::sha256_hex(file);
    std::string upper = digest;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct Case {
        const char* name;
        ServiceReply reply;
        bool installs;
        std::string message;  // when not installed
        bool is_notice;
    };
    // All malformed-header cases share this one message, and it also becomes the notice.
    const std::string missing(vakr::service::kMissingDigest);
    const std::vector<Case> cases = {
        {"lower-case digest", file_reply(file, digest), true, "", false},
        {"upper-case digest", file_reply(file, upper), true, "", false},
        {"no digest header", {200, file}, false, missing, true},
        {"empty digest", file_reply(file, ""), false, missing, true},
        {"63 digits", file_reply(file, digest.substr(1)), false, missing, true},
        {"65 digits", file_reply(file, digest + "0"), false, missing, true},
        {"not hexadecimal", file_reply(file, std::string(64, 'g')), false, missing, true},
        {"digest with spaces inside",
         file_reply(file, digest.substr(0, 32) + " " + digest.substr(33)), false, missing, true},
        // A well-formed digest of other bytes: the verification refuses the file.
        {"digest of other bytes", file_reply(file, vakr::base::sha256_hex(std::string("x"))), false,
         "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestService service;
        service.reply("GET", kFile, c.reply);
        Signed s(service);
        s.state.notice = "before";
        auto result = vakr::service::activate_font(s.state, "abc");
        // Letter case in the hex digest does not matter. Any length other than 64, a non-hex digit
        // or an inner space refuses the file.
        EXPECT_EQ(result.has_value(), c.installs);
        EXPECT_EQ(s.state.managed_store.active_ids().contains("abc"), c.installs);
        if (c.installs) {
            // The journal keeps the lower-case digest even when the header sent it in upper case.
            EXPECT_EQ(s.state.managed_store.journal().at("abc").sha256, digest);
            continue;
        }
        // A refused download leaves neither a font file nor a journal entry behind.
        EXPECT_FALSE(std::filesystem::exists(s.state.managed_store.font_path("abc")));
        EXPECT_TRUE(s.state.managed_store.journal().empty());
        // The digest-of-other-bytes row has no fixed message, so only the notice rule is checked
        // for it.
        if (!c.message.empty()) {
            EXPECT_EQ(result.error(), c.message);
        }
        // A malformed header replaces the notice with its message; a well-formed but mismatching
        // digest leaves the earlier notice as it was.
        EXPECT_EQ(s.state.notice, c.is_notice ? result.error() : "before");
    }
}

TEST(ActivateFont, DownloadFailuresBecomeTheNotice) {
    // A 502 and a timeout both end in this one transport message, while a 403 with a JSON error
    // text passes that text through.
    const std::string transport(vakr::backend::kTransportMessage);
    struct Case {
        const char* name;
        ServiceReply reply;
        std::string message;
        bool online;
    };
    // 33,554,433 bytes is one byte over 32 MiB (33,554,432), the smallest body that must be
    // refused.
    const std::vector<Case> cases = {
        {"403 with a text", {403, R"({"error":"not in your plan"})"}, "not in your plan", true},
        {"404 without text", {404, "nothing"}, std::string(vakr::backend::kRefusalMessage), true},
        {"502", {502, ""}, transport, true},
        {"over 32 MiB",
         {200, std::string(33'554'433, 'x'), {{"X-Font-SHA256", std::string(64, 'a')}}},
         "服務回應超出大小限制",
         true},
        {"too slow", {200, "x", {}, 1500ms}, transport, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestService service;
        service.reply("GET", kFile, c.reply);
        // The delayed reply takes 1500 ms, so a 400 ms client times out; the other rows get 5000
        // ms, which leaves room for the oversized body.
        Signed s(service, c.reply.delay > 0ms ? 400ms : 5000ms);
        auto result = vakr::service::activate_font(s.state, "abc");
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), c.message);
        EXPECT_EQ(s.state.notice, c.message);
        // Only the timeout marks the state offline; HTTP error replies and the size limit leave it
        // online.
        EXPECT_EQ(s.state.online, c.online);
        EXPECT_TRUE(s.state.managed_store.journal().empty());
        // No failed download reaches the registry.
        EXPECT_TRUE(s.fixture.registry->calls().empty());
    }
}

TEST(ActivateFont, ALeftoverRecordIsRetriedAndOtherwiseRefusesTheInstall) {
    TestService service;
    const std::string file = font_of_family(u"Family");
    service.reply("GET", kFile, file_reply(file, vakr::base::sha256_hex(file)));
    Signed s(service);
    // A record of an earlier failed removal whose unregistration still fails.
    vakr::fonts::FontStoreTestAccess::journal(s.state.managed_store)["abc"] = {true, ""};
    // The registry now refuses to remove that path, so the cleanup that runs before the install
    // cannot clear the record.
    s.fixture.registry->fail_remove_of(s.state.managed_store.font_path("abc"));
    auto result = vakr::service::activate_font(s.state, "abc");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "此字體仍有待清理記錄，請先重試停用");
    ASSERT_TRUE(s.state.notice.has_value());
    // The notice holds the removal failure, not the refusal returned to the caller.
    EXPECT_NE(*s.state.notice, result.error());  // the removal failure

    // Once the removal works, the reconciliation clears the record and the install goes on.
    s.fixture.registry->clear_failures();
    // Marking the path registered gives the retried removal something to remove. After it
    // succeeds, the record is cleared and the install goes on.
    s.fixture.registry->mark_registered(s.state.managed_store.font_path("abc"));
    ASSERT_TRUE(vakr::service::activate_font(s.state, "abc").has_value());
    EXPECT_FALSE(s.state.notice.has_value());
}

TEST(ActivateFont, ASnapshotAskedForMeanwhileWaitsAndSeesTheFont) {
    TestService service;
    const std::string file = font_of_family(u"Family");
    Gate arrived, release;
    // The handler signals its arrival and then blocks, keeping the activation inside the download
    // while it holds the state lock.
    service.on("GET", kFile, [&](const ServiceRequest&) {
        arrived.open();
        release.wait();
        return file_reply(file, vakr::base::sha256_hex(file));
    });
    ServiceStateFixture fixture;
    auto initial = fixture.make(service.client());
    initial.session = Auth{"tok", "acc", "e@x.hk"};
    initial.catalogue = {catalogue_font("abc")};
    // The expected order below relies on this lock serving waiters in the order they queued.
    vakr::base::FifoMutex<vakr::service::ServiceState> state(std::move(initial));

    std::vector<std::string> order;  // written only under the state lock
    std::jthread activator([&] {
        auto guard = state.lock();
        auto result = vakr::service::activate_font(*guard, "abc");
        order.push_back(result ? "activated" : result.error());
    });
    // Waiting for the arrival ensures that the activator holds the lock before the poller even
    // starts.
    ASSERT_TRUE(arrived.wait());
    vakr::service::Snapshot seen;
    std::jthread poller([&] {
        auto guard = state.lock();
        seen = vakr::service::build_snapshot(*guard);
        order.push_back("snapshot");
    });
    // The poller has queued behind the activation, which still waits for the file. Looking
    // again only after a pause, so that this loop does not keep the poller from queueing.
    while (state.queued() < 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Released only once queued() reports two, so the snapshot cannot have taken the lock before
    // the activation finished.
    release.open();
    activator.join();
    poller.join();
    // The snapshot ran after the activation, so it must see abc as active.
    EXPECT_EQ(order, (std::vector<std::string>{"activated", "snapshot"}));
    ASSERT_EQ(seen.fonts.size(), 1u);
    EXPECT_TRUE(seen.fonts[0].active);
}

}  // namespace
