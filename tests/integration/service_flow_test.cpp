// The service operations end to end over real HTTPS against the dev service, with the real
// session font registry (on Linux pointed at folders of this test).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "backend/api_client.h"
#include "backend/service_error.h"
#include "backend/trusted_roots.h"
#include "base/clock.h"
#include "base/fifo_mutex.h"
#include "base/sha256.h"
#include "integration/support/real_font.h"
#include "integration/support/session_fonts.h"
#include "integration/support/tidy_font_registry.h"
#include "platform/font_registry.h"
#include "service/font_operations.h"
#include "service/free_font_operations.h"
#include "service/refresh.h"
#include "service/service_state.h"
#include "service/sign_out.h"
#include "service/snapshot.h"
#include "support/dev_service.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using vakr::devservice::Fault;
using vakr::devservice::Reply;
using vakr::devservice::Route;
using vakr::service::ServiceState;

// Names no other font has: the session may hold the machine's own fonts besides.
const std::u16string kCatalogueFamily = u"Catalogue Real";
const std::u16string kFreeFamily = u"Free Real";
using Families = std::vector<std::u16string>;

// Fixture for every test here: a dev service with one account, one catalogue font and one free
// font, each a real font file under its own family, a session registry wrapped in
// TidyFontRegistry, a manual clock, and the service state behind a FIFO mutex. Tests reach the
// state only through state_->lock(), or by handing state_ to an operation that locks it itself.
class ServiceFlowTest : public vakr::testing::DevServiceTest {
  protected:
    void SetUp() override {
        DevServiceTest::SetUp();
        service().add_account({"mei@example.com", "pw", "acct-1"});
        catalogue_file_ = vakr::testing::real_font_named(kCatalogueFamily);
        service().put_font("cat-one", catalogue_file_);
        // The listed family differs from the family inside the file, and the first test expects
        // the activated font to report the file's own family.
        service().set_catalogue_json(
            R"([{"id":"cat-one","name":"One","family":"Listed","category":"serif",)"
            R"("description":"","specimen":"","demo":false}])");
        free_file_ = vakr::testing::real_font_named(kFreeFamily);
        service().put_font("free-one", free_file_);
        // The sha256 and bytes fields are computed from free_file_ itself, so the listing
        // describes exactly the bytes that the service serves for free-one.
        service().set_free_fonts_json(
            R"([{"id":"free-one","name":"Free One","family":"F","familyId":"free-f",)"
            R"("category":"sans","description":"","specimen":"","demo":false,"version":"1",)"
            R"("author":"A","license":"OFL","licenseText":"L","sourceText":"S","weight":400,)"
            R"("sha256":")" +
            vakr::base::sha256_hex(free_file_) + R"(","bytes":)" +
            std::to_string(free_file_.size()) + "}]");

        // The real session registry is wrapped so that TearDown can remove any font a test leaves
        // registered.
        registry_ = std::make_shared<vakr::testing::TidyFontRegistry>(
            vakr::platform::make_session_font_registry());

        vakr::backend::HttpClientOptions options;
        // Two seconds per request, well below the ten-second logout delay that the hanging-service
        // test sets.
        options.request_timeout = 2s;
        options.trusted_roots_pem = std::string(vakr::backend::trusted_roots_pem());
        auto http = vakr::backend::HttpClient::create(options);
        ASSERT_TRUE(http.has_value()) << http.error();
        client_ = vakr::backend::ApiClient{"api", origin(), *http};

        // make_client hands out a copy of client_ on each call, so every client the service builds
        // talks to the same dev service origin.
        vakr::service::ServiceEnvironment environment{
            .registry = registry_,
            .clock = clock_,
            .make_client = [this]() -> vakr::Result<vakr::backend::ApiClient> { return client_; },
        };
        auto state = vakr::service::new_service_state(folder_.path(), std::move(environment));
        ASSERT_TRUE(state.has_value()) << state.error();
        state_ = std::make_unique<vakr::base::FifoMutex<ServiceState>>(std::move(*state));
    }

    // Order matters here. The service state goes first. Leftover fonts are then unregistered while
    // folder_, which was handed to the state, still exists, because members are destroyed only
    // after TearDown. The HTTP client is released before the dev service is torn down.
    void TearDown() override {
        state_.reset();
        if (registry_)
            registry_->remove_leftovers();  // the free font stays after sign-out
        client_.http.reset();
        DevServiceTest::TearDown();
    }

    // Signs in without the browser flow: the session is set from a token that the dev service
    // issues, and the catalogue refresh must then leave no notice and exactly one entry. A failed
    // ASSERT ends only this helper, so the caller goes on.
    void sign_in() {
        auto guard = state_->lock();
        guard->session = vakr::service::Auth{service().issue_token("mei@example.com"), "acct-1",
                                             "mei@example.com"};
        vakr::service::refresh_catalogue(*guard);
        ASSERT_FALSE(guard->notice.has_value()) << *guard->notice;
        ASSERT_EQ(guard->catalogue.size(), 1u);
    }

    // Which of the two fonts the session shows.
    Families session_fonts() const { return session_.shown({kCatalogueFamily, kFreeFamily}); }

    // Declared first, so it is destroyed last: on Linux the session folders stay pointed at this
    // test's folders until every later member, the registry among them, is gone.
    vakr::testing::SessionFonts session_;
    std::shared_ptr<vakr::testing::TidyFontRegistry> registry_;
    vakr::testing::TempDir folder_;
    // Time moves only when a test advances it, so the next due times of the refreshes can be
    // compared exactly.
    std::shared_ptr<vakr::base::ManualClock> clock_ = std::make_shared<vakr::base::ManualClock>();
    vakr::backend::ApiClient client_;
    std::unique_ptr<vakr::base::FifoMutex<ServiceState>> state_;
    std::string catalogue_file_;
    std::string free_file_;
};

TEST_F(ServiceFlowTest, ListsSignsInActivatesAndSignsOutAgain) {
    // Before sign-in, the due refreshes load the free list but send no catalogue request.
    vakr::service::run_due_refreshes(*state_->lock());
    {
        auto guard = state_->lock();
        ASSERT_FALSE(guard->free_notice.has_value()) << *guard->free_notice;
        ASSERT_EQ(guard->free_store.free_catalogue.size(), 1u);
        EXPECT_EQ(service().count(Route::catalogue), 0u);  // nobody signed in
    }
    // activate_free is handed the mutex itself, not a locked state, and is called while no guard
    // is held.
    auto free = vakr::service::activate_free(*state_, "free-one");
    ASSERT_TRUE(free.has_value()) << free.error();
    EXPECT_TRUE(free->free_fonts.at(0).active);

    sign_in();
    std::string token;
    {
        auto guard = state_->lock();
        token = guard->session->access_token;
        auto activated = vakr::service::activate_font(*guard, "cat-one");
        ASSERT_TRUE(activated.has_value()) << activated.error();
        EXPECT_TRUE(activated->fonts.at(0).active);
        EXPECT_EQ(activated->fonts.at(0).info.family, "Catalogue Real");
        EXPECT_EQ(activated->email, "mei@example.com");
    }
    EXPECT_EQ(session_fonts(), (Families{kCatalogueFamily, kFreeFamily}));

    // This guard is held to the end of the test; session_fonts reads the session folders and does
    // not take it.
    auto guard = state_->lock();
    auto signed_out = vakr::service::sign_out(*guard);
    ASSERT_TRUE(signed_out.has_value()) << signed_out.error();
    EXPECT_FALSE(service().token_active(token));
    EXPECT_EQ(session_fonts(), Families{kFreeFamily});  // the free font stays
    EXPECT_TRUE(signed_out->fonts.empty());
    EXPECT_FALSE(signed_out->email.has_value());
    EXPECT_TRUE(signed_out->online);
}

TEST_F(ServiceFlowTest, BrokenFontAnswersInstallNothing) {
    sign_in();
    struct Case {
        const char* name;
        Fault fault;
        std::string message;  // empty: only "not installed" is checked
    };
    const Case cases[] = {
        {"digest header missing", Fault::sha_missing, std::string(vakr::service::kMissingDigest)},
        {"digest of other bytes", Fault::sha_wrong, ""},
        {"body cut short", Fault::truncated, std::string(vakr::backend::kTransportMessage)},
        {"connection dropped", Fault::dropped, std::string(vakr::backend::kTransportMessage)},
    };
    // Each round replaces the font file reply and takes a fresh guard, which is released at the
    // end of the round. After every failure the journal must be empty and no font may be shown, so
    // no half-done install is carried into the next round.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service().set_reply(Route::font_file, Reply{.fault = c.fault});
        auto guard = state_->lock();
        auto result = vakr::service::activate_font(*guard, "cat-one");
        ASSERT_FALSE(result.has_value());
        if (!c.message.empty()) {
            EXPECT_EQ(result.error(), c.message);
        }
        EXPECT_TRUE(guard->managed_store.journal().empty());
        EXPECT_EQ(session_fonts(), Families{});
    }
    // With the faults cleared, the same activation succeeds, so the failed rounds left nothing
    // that stands in its way.
    service().clear_replies();
    auto guard = state_->lock();
    EXPECT_TRUE(vakr::service::activate_font(*guard, "cat-one").has_value());
}

TEST_F(ServiceFlowTest, SignOutRemovesFontsBeforeAHangingServiceTimesOut) {
    sign_in();
    {
        auto guard = state_->lock();
        ASSERT_TRUE(vakr::service::activate_font(*guard, "cat-one").has_value());
    }
    ASSERT_EQ(session_fonts(), Families{kCatalogueFamily});
    // The logout request is answered with 200 only after ten seconds. sign_out must still return
    // within eight seconds with the font gone, and the service must have seen exactly one logout
    // request.
    service().set_reply(Route::logout, Reply{.status = 200, .delay = 10s});
    auto guard = state_->lock();
    const auto started = std::chrono::steady_clock::now();
    auto result = vakr::service::sign_out(*guard);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 8s);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(session_fonts(), Families{});
    EXPECT_TRUE(result->fonts.empty());
    EXPECT_EQ(service().count(Route::logout), 1u);
}

TEST_F(ServiceFlowTest, AFailingServiceKeepsTheLastGoodLists) {
    sign_in();
    // Loads the free list once, so that there is a last good list to keep.
    vakr::service::refresh_free_fonts(*state_->lock());
    // Both lists then fail: the catalogue with an entry whose id is a number, and the free list
    // with a body of 2,000,000 bytes.
    service().set_reply(Route::catalogue, Reply{.status = 200, .body = "[{\"id\":1}]"});
    service().set_reply(Route::free_list, Reply{.body_size = 2'000'000});
    auto guard = state_->lock();
    // After five minutes both refreshes are due. Each failure keeps its last list and the session,
    // sets its notice, and moves its next attempt to 60 seconds after now.
    clock_->advance(300s);
    vakr::service::run_due_refreshes(*guard);
    EXPECT_EQ(guard->notice, "服務回應格式無效");
    EXPECT_EQ(guard->catalogue.size(), 1u);
    EXPECT_TRUE(guard->session.has_value());
    EXPECT_EQ(guard->free_store.free_catalogue.size(), 1u);
    EXPECT_TRUE(guard->free_notice.has_value());
    EXPECT_EQ(guard->free_due, clock_->now() + 60s);
    EXPECT_EQ(guard->catalogue_due, clock_->now() + 60s);
}

}  // namespace
