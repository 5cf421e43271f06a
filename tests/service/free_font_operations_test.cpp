// activate_free with other work between its phases, deactivate_free and configure.
#include "service/free_font_operations.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "backend/origin.h"
#include "base/fifo_mutex.h"
#include "base/sha256.h"
#include "service/refresh.h"
#include "service/support/service_state_fixture.h"
#include "support/test_service.h"

namespace {

using namespace std::chrono_literals;
using vakr::service::Auth;
using vakr::service::ServiceState;
using vakr::testing::catalogue_font;
using vakr::testing::font_of_family;
using vakr::testing::free_catalogue_json;
using vakr::testing::free_font_record;
using vakr::testing::Gate;
using vakr::testing::ServiceReply;
using vakr::testing::ServiceRequest;
using vakr::testing::ServiceStateFixture;
using vakr::testing::TestService;

// Path of the free-font endpoint, also used to override its answer and count its requests.
constexpr const char* kFree = "/api/free-desktop.php";

// The free endpoint: the list without a query, a file for "font" (by its digest).
struct FreeService {
    // Its client() is what the state under test talks to.
    TestService service;
    // Guards listed and files, which the handler reads while the test may change them through list
    // and add.
    std::mutex mutex;
    // Returned for a request without a font query.
    std::vector<vakr::fonts::FreeFont> listed;
    std::map<std::string, std::string> files;  // sha256 -> bytes
    std::function<void()> during_download;     // runs in the handler, before the answer

    // A request with a font query is answered from files by its sha256 query value, or with 404
    // and an empty body when that digest is absent.
    FreeService() {
        service.on("GET", kFree, [this](const ServiceRequest& request) {
            if (!request.query.contains("font")) {
                std::lock_guard lock(mutex);
                return ServiceReply{200, free_catalogue_json(listed)};
            }
            // Called before taking mutex, because activate_with blocks here while its between step
            // may call list or add, which lock it.
            if (during_download)
                during_download();
            std::lock_guard lock(mutex);
            // The download request carries both font and sha256 query values, as the first test
            // checks.
            auto found = files.find(request.query.at("sha256"));
            return found == files.end() ? ServiceReply{404, ""} : ServiceReply{200, found->second};
        });
    }

    // Generates a file with the given family, builds its free record and makes the bytes
    // downloadable by digest. The record is not listed; list does that.
    vakr::fonts::FreeFont add(const std::string& id, const std::u16string& family) {
        const std::string file = font_of_family(family);
        auto record = free_font_record(id, file);
        std::lock_guard lock(mutex);
        files[record.sha256] = file;
        return record;
    }

    // Replaces the whole list that later list requests return.
    void list(std::vector<vakr::fonts::FreeFont> fonts) {
        std::lock_guard lock(mutex);
        listed = std::move(fonts);
    }
};

// Runs one refresh so free_catalogue holds the listed fonts; a set free_notice would mean that
// refresh failed. Its list request is the first request the service records.
ServiceState listed_state(ServiceStateFixture& fixture, FreeService& free) {
    auto state = fixture.make(free.service.client());
    vakr::service::refresh_free_fonts(state);
    EXPECT_FALSE(state.free_notice.has_value());
    return state;
}

// Request 0 is listed_state's refresh and request 1 the download. The download carries the font id
// and the listed digest, with no authorization or device value.
TEST(ActivateFree, DownloadsTheListedVersionAndInstallsIt) {
    FreeService free;
    const auto record = free.add("free-one", u"Free One");
    free.list({record});
    ServiceStateFixture fixture;
    // FifoMutex wraps the state because activate_free takes the lock itself and, as activate_with
    // shows, frees it while the download runs.
    vakr::base::FifoMutex<ServiceState> state(listed_state(fixture, free));
    state.lock()->free_notice = "old";

    auto result = vakr::service::activate_free(state, "free-one");
    ASSERT_TRUE(result.has_value()) << result.error();
    const auto requests = free.service.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].query.at("font"), "free-one");
    EXPECT_EQ(requests[1].query.at("sha256"), record.sha256);
    EXPECT_TRUE(requests[1].authorization.empty());
    EXPECT_TRUE(requests[1].device.empty());
    auto guard = state.lock();
    EXPECT_TRUE(guard->free_store.store.active_ids().contains("free-one"));
    EXPECT_FALSE(guard->free_notice.has_value());
    ASSERT_EQ(result->free_fonts.size(), 1u);
    EXPECT_TRUE(result->free_fonts[0].active);
    EXPECT_EQ(result->free_fonts[0].font.info.family, "Free One");

    // Again in the same version: downloaded once more, left as it is, the notice cleared.
    guard->free_notice = "again";
    guard.unlock();
    // Resetting the registry log lets the empty check below prove that reinstalling the same
    // version made no registry call.
    fixture.registry->clear_calls();
    ASSERT_TRUE(vakr::service::activate_free(state, "free-one").has_value());
    // Three requests: the refresh and two downloads.
    EXPECT_EQ(free.service.requests().size(), 3u);
    EXPECT_TRUE(fixture.registry->calls().empty());
    guard.lock();
    EXPECT_TRUE(guard->free_store.store.active_ids().contains("free-one"));
    EXPECT_FALSE(guard->free_notice.has_value());
}

// clear_requests drops the refresh, so the final check sees only activation traffic. Both refusals
// must happen before any download.
TEST(ActivateFree, RefusalsBeforeTheDownloadChangeNothing) {
    FreeService free;
    auto record = free.add("free-one", u"Free One");
    free.list({record});
    ServiceStateFixture fixture;
    vakr::base::FifoMutex<ServiceState> state(listed_state(fixture, free));
    free.service.clear_requests();

    auto missing = vakr::service::activate_free(state, "free-two");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), "免費字體暫未提供，請重新整理字體庫");

    // A record that no longer passes the rules on its own (the list was valid when set, but the
    // record is checked again before the download).
    state.lock()->free_store.free_catalogue[0].license.clear();
    auto invalid = vakr::service::activate_free(state, "free-one");
    ASSERT_FALSE(invalid.has_value());
    EXPECT_EQ(invalid.error(), "免費字體目錄無效");
    EXPECT_TRUE(free.service.requests().empty());
}

// The missing file gives a 404, which activate_free reports as the backend's refusal message,
// leaving free_notice and the journal as they were.
TEST(ActivateFree, ADownloadFailureLeavesTheStateAlone) {
    FreeService free;
    auto record = free.add("free-one", u"Free One");
    record.sha256 = std::string(64, 'a');  // the service has no file for this digest
    free.list({record});
    ServiceStateFixture fixture;
    vakr::base::FifoMutex<ServiceState> state(listed_state(fixture, free));
    state.lock()->free_notice = "kept";
    auto result = vakr::service::activate_free(state, "free-one");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), std::string(vakr::backend::kRefusalMessage));
    auto guard = state.lock();
    EXPECT_EQ(guard->free_notice, "kept");
    EXPECT_TRUE(guard->free_store.store.journal().empty());
}

// The served bytes belong to another family than the listed digest describes, so the install
// fails. Its error is neither the missing-font nor the new-version message used in the
// between-phase cases, and nothing is journalled, activated or registered.
TEST(ActivateFree, AFileThatFailsTheInstallLeavesTheFreeNotice) {
    FreeService free;
    const auto record = free.add("free-one", u"Free One");
    free.list({record});
    {
        // The service answers with other bytes than the listed digest describes.
        std::lock_guard lock(free.mutex);
        free.files[record.sha256] = font_of_family(u"Free Two");
    }
    ServiceStateFixture fixture;
    vakr::base::FifoMutex<ServiceState> state(listed_state(fixture, free));
    state.lock()->free_notice = "kept";
    auto result = vakr::service::activate_free(state, "free-one");
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error(), "免費字體暫未提供，請重新整理字體庫");
    EXPECT_NE(result.error(), "字體資料已更新，請重新啟用");
    auto guard = state.lock();
    EXPECT_EQ(guard->free_notice, "kept");
    EXPECT_TRUE(guard->free_store.store.journal().empty());
    EXPECT_FALSE(guard->free_store.store.active_ids().contains("free-one"));
    EXPECT_EQ(fixture.registry->registered_count(), 0u);
}

// Runs activate_free while `between` runs under the lock as the download is in flight.
vakr::Result<vakr::service::Snapshot> activate_with(FreeService& free,
                                                    vakr::base::FifoMutex<ServiceState>& state,
                                                    const std::string& id,
                                                    std::function<void(ServiceState&)> between) {
    // downloading opens once the handler is entered. done_between holds the handler until the
    // between step has finished, so that step runs exactly while the download is in flight.
    Gate downloading, done_between;
    free.during_download = [&] {
        downloading.open();
        done_between.wait();
    };
    // Starts as a failure, so a result that is never written still reads as one.
    vakr::Result<vakr::service::Snapshot> result = vakr::fail("not run");
    std::jthread activation([&] { result = vakr::service::activate_free(state, id); });
    // EXPECT rather than ASSERT, since gtest's ASSERT cannot be used in a function returning a
    // value. The helper therefore always goes on to open done_between and join.
    EXPECT_TRUE(downloading.wait());
    {
        // The lock is free while the file downloads.
        auto guard = state.lock();
        between(*guard);
    }
    // Releases the handler, so the download answers and activate_free resumes with the changed
    // state.
    done_between.open();
    activation.join();
    // Cleared so later downloads do not call into gates that are about to go out of scope.
    free.during_download = nullptr;
    return result;
}

// Each case changes the state between the download's start and its install. An empty message means
// the font must end up installed with the originally listed digest. Otherwise activate_free must
// fail with that message and leave no journal entry and no file.
TEST(ActivateFree, WorkBetweenThePhasesDecidesTheOutcome) {
    struct Case {
        const char* name;
        std::function<void(FreeService&, ServiceState&, const vakr::fonts::FreeFont&)> between;
        std::string message;  // empty: installed
    };
    const std::vector<Case> cases = {
        {"nothing", [](auto&, auto&, const auto&) {}, ""},
        {"a refresh that drops the font",
         [](FreeService& free, ServiceState& s, const auto&) {
             // The refreshed free_catalogue no longer has free-one, which gives the missing-font
             // message.
             free.list({});
             vakr::service::refresh_free_fonts(s);
         },
         "免費字體暫未提供，請重新整理字體庫"},
        {"a refresh that lists a new version",
         [](FreeService& free, ServiceState& s, const auto&) {
             // Same id with a new file, so the listed digest differs from the one being
             // downloaded.
             free.list({free.add("free-one", u"Free One v2")});
             vakr::service::refresh_free_fonts(s);
         },
         "字體資料已更新，請重新啟用"},
        {"a failed refresh keeps the list",
         [](FreeService& free, ServiceState& s, const auto&) {
             // A 500 answer keeps the earlier list, so the download completes against an unchanged
             // record.
             free.service.reply("GET", kFree, {500, ""});
             vakr::service::refresh_free_fonts(s);
         },
         ""},
        {"configure with the same origin empties the list",
         [](FreeService&, ServiceState& s, const auto&) {
             // The factory returns the current client, so the connection compares equal, but
             // applying the configuration empties the list.
             const auto client = s.api_client;
             auto applied = vakr::service::apply_config(
                 s, {"api", client.origin},
                 [&](vakr::backend::Config) -> vakr::Result<vakr::backend::ApiClient> {
                     return client;
                 });
             ASSERT_TRUE(applied.has_value()) << applied.error();
         },
         "免費字體暫未提供，請重新整理字體庫"},
        {"configure with the origin written with a trailing slash",
         [](FreeService&, ServiceState& s, const auto&) {
             // The origin string now ends in a slash, so the connection differs and the
             // new-version message is expected.
             auto client = s.api_client;
             client.origin += "/";
             ASSERT_TRUE(vakr::service::apply_config(
                             s, {"api", client.origin},
                             [&](vakr::backend::Config) -> vakr::Result<vakr::backend::ApiClient> {
                                 return client;
                             })
                             .has_value());
         },
         "字體資料已更新，請重新啟用"},
        {"configure to another mode at the same origin",
         [](FreeService&, ServiceState& s, const auto&) {
             // Only the mode differs from the current client.
             auto client = s.api_client;
             client.mode = "preview";
             ASSERT_TRUE(vakr::service::apply_config(
                             s, {"api", client.origin},
                             [&](vakr::backend::Config) -> vakr::Result<vakr::backend::ApiClient> {
                                 return client;
                             })
                             .has_value());
         },
         // The connection is compared before the (now empty) list.
         "字體資料已更新，請重新啟用"},
        {"deactivate_free of the font",
         [](FreeService&, ServiceState& s, const auto&) {
             // Deactivating free-one between the phases does not stop the install from completing.
             ASSERT_TRUE(vakr::service::deactivate_free_font(s, "free-one").has_value());
         },
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh service and fixture per case, so no list, file or registry state carries over.
        FreeService free;
        const auto record = free.add("free-one", u"Free One");
        free.list({record});
        ServiceStateFixture fixture;
        vakr::base::FifoMutex<ServiceState> state(listed_state(fixture, free));
        auto result = activate_with(free, state, "free-one",
                                    [&](ServiceState& s) { c.between(free, s, record); });
        auto guard = state.lock();
        if (c.message.empty()) {
            ASSERT_TRUE(result.has_value()) << result.error();
            EXPECT_TRUE(guard->free_store.store.active_ids().contains("free-one"));
            // activated holds the digest listed before the download started.
            EXPECT_EQ(guard->free_store.activated.at("free-one").sha256, record.sha256);
        } else {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error(), c.message);
            EXPECT_TRUE(guard->free_store.store.journal().empty());
            EXPECT_FALSE(std::filesystem::exists(guard->free_store.store.font_path("free-one")));
        }
    }
}

// After a refresh lists v2, list_free_fonts flags update_available for the active v1. Activating
// again installs v2, clears the flag and puts v2's digest in the journal.
TEST(ActivateFree, ReplacesAnOlderActiveVersion) {
    FreeService free;
    const auto v1 = free.add("free-one", u"Version One");
    free.list({v1});
    ServiceStateFixture fixture;
    vakr::base::FifoMutex<ServiceState> state(listed_state(fixture, free));
    ASSERT_TRUE(vakr::service::activate_free(state, "free-one").has_value());

    const auto v2 = free.add("free-one", u"Version Two");
    free.list({v2});
    // The guard from state.lock() is a temporary, so the lock is held only for this full
    // expression.
    vakr::service::refresh_free_fonts(*state.lock());
    ASSERT_TRUE(state.lock()->free_store.list_free_fonts().at(0).update_available);
    auto result = vakr::service::activate_free(state, "free-one");
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->free_fonts.at(0).font.info.family, "Version Two");
    EXPECT_FALSE(result->free_fonts.at(0).update_available);
    EXPECT_EQ(state.lock()->free_store.store.journal().at("free-one").sha256, v2.sha256);
}

// deactivate_free_font takes the state itself rather than the FifoMutex, so the test calls it
// under its own guard.
TEST(DeactivateFree, RemovesTheFontAndItsRecord) {
    FreeService free;
    free.list({free.add("free-one", u"Free One")});
    ServiceStateFixture fixture;
    vakr::base::FifoMutex<ServiceState> state(listed_state(fixture, free));
    ASSERT_TRUE(vakr::service::activate_free(state, "free-one").has_value());
    auto guard = state.lock();
    guard->free_notice = "old";
    auto result = vakr::service::deactivate_free_font(*guard, "free-one");
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_FALSE(guard->free_store.activated.contains("free-one"));
    EXPECT_TRUE(guard->free_store.store.journal().empty());
    EXPECT_FALSE(guard->free_notice.has_value());
    EXPECT_EQ(fixture.registry->registered_count(), 0u);

    // Without a record: succeeds, drops a stale activated entry, clears the notice.
    guard->free_store.activated["free-stale"] = guard->free_store.free_catalogue.at(0);
    guard->free_notice = "again";
    ASSERT_TRUE(vakr::service::deactivate_free_font(*guard, "free-stale").has_value());
    EXPECT_FALSE(guard->free_store.activated.contains("free-stale"));
    EXPECT_FALSE(guard->free_notice.has_value());
}

// An injected removal failure makes deactivate_free_font fail, leaving the activated entry and
// free_notice unchanged.
TEST(DeactivateFree, AFailedRemovalKeepsRecordAndNotice) {
    FreeService free;
    free.list({free.add("free-one", u"Free One")});
    ServiceStateFixture fixture;
    vakr::base::FifoMutex<ServiceState> state(listed_state(fixture, free));
    ASSERT_TRUE(vakr::service::activate_free(state, "free-one").has_value());
    auto guard = state.lock();
    guard->free_notice = "old";
    fixture.registry->fail_next_remove();
    ASSERT_FALSE(vakr::service::deactivate_free_font(*guard, "free-one").has_value());
    EXPECT_TRUE(guard->free_store.activated.contains("free-one"));
    EXPECT_EQ(guard->free_notice, "old");
}

// Each refused Config leaves session, catalogue and api_client unchanged and reports its own
// backend message. The refused settings are mock mode, an empty origin, a doubled slash and an
// origin other than the built-in one.
TEST(ApplyConfig, ARefusedSettingChangesNothing) {
    ServiceStateFixture fixture;
    auto state = fixture.make();
    state.session = Auth{"tok", "acc", "e@x.hk"};
    state.catalogue = {catalogue_font("x")};
    const auto origin = state.api_client.origin;
    struct Case {
        vakr::backend::Config config;
        std::string_view message;
    };
    const Case cases[] = {
        {{"mock", origin}, vakr::backend::kTestModeRefused},
        {{"api", ""}, vakr::backend::kInvalidOrigin},
        {{"api", origin + "//"}, vakr::backend::kOriginNotBare},
        {{"api", "https://elsewhere.example"}, vakr::backend::kOriginMismatch},
    };
    for (const auto& c : cases) {
        auto result = vakr::service::apply_config(state, c.config);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), c.message);
        EXPECT_TRUE(state.session.has_value());
        EXPECT_EQ(state.catalogue.size(), 1u);
        EXPECT_EQ(state.api_client.origin, origin);
    }
    // The built-in origin with one trailing "/" is accepted.
    auto accepted = vakr::service::apply_config(state, {"api", origin + "/"});
    ASSERT_TRUE(accepted.has_value()) << accepted.error();
    // base_url keeps the trailing slash as given.
    EXPECT_EQ(accepted->config.base_url, origin + "/");
}

// A switch to a new origin signs out against the old origin and unregisters managed and free
// fonts. It then empties the free list and catalogue, marks the service online and clears both
// notices. The free refresh becomes due now, while catalogue_due is unchanged.
TEST(ApplyConfig, StartsOverWithTheNewClient) {
    FreeService new_service;  // outlives the state's pooled connection to it
    FreeService old_service;
    // The old service must accept the sign-out; its count below shows the call went to the old
    // origin before the switch.
    old_service.service.reply("POST", "/api/desktop/v1/auth/logout", {200, ""});
    old_service.list({old_service.add("free-one", u"Free One")});
    ServiceStateFixture fixture;
    vakr::base::FifoMutex<ServiceState> state(listed_state(fixture, old_service));
    ASSERT_TRUE(vakr::service::activate_free(state, "free-one").has_value());
    auto guard = state.lock();
    guard->session = Auth{"tok", "acc", "e@x.hk"};
    guard->catalogue = {catalogue_font("cat")};
    const std::string file = font_of_family(u"Cat");
    ASSERT_TRUE(guard->managed_store.install("cat", file, vakr::base::sha256_hex(file)));
    guard->free_notice = "old";
    guard->notice = "old";
    guard->online = false;
    const auto catalogue_due = guard->catalogue_due;
    // Advancing 1000 s makes "due now" distinguishable from the earlier due times.
    fixture.clock->advance(1000s);

    const auto new_client = new_service.service.client();
    auto result = vakr::service::apply_config(
        *guard, {"api", new_client.origin},
        [&](vakr::backend::Config config) -> vakr::Result<vakr::backend::ApiClient> {
            EXPECT_EQ(config.base_url, new_client.origin);
            return new_client;
        });
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(old_service.service.count("/api/desktop/v1/auth/logout"), 1u);  // the old origin
    EXPECT_FALSE(guard->session.has_value());
    EXPECT_EQ(fixture.registry->registered_count(), 0u);
    EXPECT_TRUE(result->free_fonts.empty());
    EXPECT_TRUE(result->online);
    EXPECT_FALSE(result->free_notice.has_value());
    EXPECT_EQ(result->config.base_url, new_client.origin);
    EXPECT_EQ(guard->free_due, fixture.clock->now());
    EXPECT_EQ(guard->catalogue_due, catalogue_due);
    EXPECT_FALSE(guard->notice.has_value());  // cleared by the sign-out
    EXPECT_TRUE(guard->catalogue.empty());

    // The next refresh step asks the new service.
    vakr::service::run_due_refreshes(*guard);
    EXPECT_EQ(new_service.service.count(kFree), 1u);
}

// The managed font cat cannot be unregistered, so the sign-out fails. The session is still dropped
// and notice holds the returned error. api_client, the active free font, the free list and online
// stay as before, and free_notice stays empty. free_due stays 300 s after the listing refresh,
// since the clock has not moved.
TEST(ApplyConfig, ASignOutFailureKeepsTheOldClientAndTheFreeFonts) {
    FreeService free;
    free.list({free.add("free-one", u"Free One")});
    ServiceStateFixture fixture;
    vakr::base::FifoMutex<ServiceState> state(listed_state(fixture, free));
    ASSERT_TRUE(vakr::service::activate_free(state, "free-one").has_value());
    auto guard = state.lock();
    const std::string file = font_of_family(u"Cat");
    guard->session = Auth{"tok", "acc", "e@x.hk"};
    ASSERT_TRUE(guard->managed_store.install("cat", file, vakr::base::sha256_hex(file)));
    fixture.registry->fail_remove_of(guard->managed_store.font_path("cat"));
    const auto old_origin = guard->api_client.origin;

    auto result = vakr::service::apply_config(
        *guard, {"api", "https://new.example"},
        [&](vakr::backend::Config) -> vakr::Result<vakr::backend::ApiClient> {
            return vakr::backend::ApiClient{"api", "https://new.example", nullptr};
        });
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(guard->notice, result.error());
    EXPECT_FALSE(guard->session.has_value());
    EXPECT_EQ(guard->api_client.origin, old_origin);
    EXPECT_TRUE(guard->free_store.store.active_ids().contains("free-one"));
    EXPECT_EQ(guard->free_store.free_catalogue.size(), 1u);
    EXPECT_FALSE(guard->free_notice.has_value());
    EXPECT_EQ(guard->free_due, fixture.clock->now() + 300s);
    EXPECT_TRUE(guard->online);
}

// The sign-out succeeds but the removal of free-one fails, so apply_config fails after removing
// what it could: free-two is gone and one registration remains. The old client, the free list,
// free_notice, free_due and the offline flag are all kept.
TEST(ApplyConfig, AFreeFontRemovalFailureKeepsTheOldClientAndTheList) {
    FreeService free;
    free.list({free.add("free-one", u"Free One"), free.add("free-two", u"Free Two")});
    ServiceStateFixture fixture;
    vakr::base::FifoMutex<ServiceState> state(listed_state(fixture, free));
    ASSERT_TRUE(vakr::service::activate_free(state, "free-one").has_value());
    ASSERT_TRUE(vakr::service::activate_free(state, "free-two").has_value());
    auto guard = state.lock();
    guard->session = Auth{"tok", "acc", "e@x.hk"};
    guard->free_notice = "old";
    guard->online = false;
    const auto free_due = guard->free_due;
    // The 1000 s advance would show if free_due were reset to now.
    fixture.clock->advance(1000s);
    fixture.registry->fail_remove_of(guard->free_store.store.font_path("free-one"));
    const auto old_origin = guard->api_client.origin;

    auto result = vakr::service::apply_config(
        *guard, {"api", "https://new.example"},
        [&](vakr::backend::Config) -> vakr::Result<vakr::backend::ApiClient> {
            return vakr::backend::ApiClient{"api", "https://new.example", nullptr};
        });
    ASSERT_FALSE(result.has_value());
    EXPECT_FALSE(guard->session.has_value());  // the sign-out went through
    EXPECT_FALSE(guard->notice.has_value());
    EXPECT_EQ(guard->api_client.origin, old_origin);
    // Removed as far as possible: the one that could not be removed stays recorded.
    EXPECT_TRUE(guard->free_store.store.journal().contains("free-one"));
    EXPECT_FALSE(guard->free_store.store.journal().contains("free-two"));
    EXPECT_EQ(fixture.registry->registered_count(), 1u);
    EXPECT_EQ(guard->free_store.free_catalogue.size(), 2u);
    EXPECT_EQ(guard->free_notice, "old");
    EXPECT_EQ(guard->free_due, free_due);
    EXPECT_FALSE(guard->online);
}

}  // namespace
