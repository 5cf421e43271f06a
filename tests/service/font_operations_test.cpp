// Catalogue-font operations and reconciliation that need no answer from the service.
#include "service/font_operations.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/sha256.h"
#include "fonts/support/font_store_access.h"
#include "service/refresh.h"
#include "service/service_requests.h"
#include "service/support/service_state_fixture.h"
#include "support/test_service.h"

namespace {

using vakr::service::Auth;
using vakr::testing::catalogue_font;
using vakr::testing::font_of_family;
using vakr::testing::ServiceStateFixture;
using vakr::testing::TestService;

// Expected error text when a registry removal fails, shared by the clean-up and reconcile tests
// that inject such a failure.
constexpr const char* kRegistryFailure =
    "Windows 字體操作失敗；關閉使用字體的軟件後重試。如屬上次異常退出，請參閱復原說明。";

// Each byte of id is widened into one UTF-16 unit, which reproduces the id only for ASCII ids like
// the ones used here. The file is installed with its own SHA-256 digest.
void install(vakr::service::ServiceState& state, const std::string& id) {
    const std::string file = font_of_family(u"Family " + std::u16string(id.begin(), id.end()));
    ASSERT_TRUE(state.managed_store.install(id, file, vakr::base::sha256_hex(file)));
}

// activate_font must refuse every case before any request reaches TestService, as the final check
// on requests() shows. The catalogue lookup comes before the sign-in check: an unlisted id fails
// even when signed out, and ids compare exactly, so abd and ABC do not match abc. Only the
// invalid-id refusal is copied into state.notice.
TEST(ActivateFont, RefusesBeforeSendingAnything) {
    TestService service;
    struct Case {
        const char* name;
        bool signed_in;
        std::vector<std::string> catalogue;
        std::string id;
        std::string message;
        bool becomes_notice;
    };
    const Case cases[] = {
        {"signed out, empty catalogue", false, {}, "abc", "找不到此字體", false},
        {"not in the catalogue", true, {"abd", "ABC"}, "abc", "找不到此字體", false},
        {"listed but signed out", false, {"abc"}, "abc", "請先登入", false},
        {"listed id that breaks the id rule", true, {"a.b"}, "a.b", "無效字體 ID", true},
        {"listed empty id", true, {""}, "", "無效字體 ID", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fixture per case keeps state from carrying over, while the shared TestService
        // collects requests from all cases.
        ServiceStateFixture fixture;
        auto state = fixture.make(service.client());
        state.notice = "earlier";
        if (c.signed_in)
            state.session = Auth{"t", "a", "e"};
        for (const auto& id : c.catalogue)
            state.catalogue.push_back(catalogue_font(id));
        auto result = vakr::service::activate_font(state, c.id);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), c.message);
        EXPECT_EQ(state.notice, c.becomes_notice ? c.message : "earlier");
    }
    EXPECT_TRUE(service.requests().empty());
}

// The path is read while the font is installed and checked after removal: the file is gone, the
// registry no longer lists it and the journal is empty.
TEST(DeactivateFont, RemovesTheFontAndClearsTheNotice) {
    ServiceStateFixture fixture;
    auto state = fixture.make();
    state.session = Auth{"t", "a", "e"};
    install(state, "one");
    const auto path = state.managed_store.font_path("one");
    state.notice = "old";

    auto result = vakr::service::deactivate_font(state, "one");
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_FALSE(state.notice.has_value());
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(fixture.registry->is_registered(path));
    EXPECT_TRUE(state.managed_store.journal().empty());

    // An id without a record succeeds and only clears the notice.
    state.notice = "again";
    EXPECT_TRUE(vakr::service::deactivate_font(state, "never-installed").has_value());
    EXPECT_FALSE(state.notice.has_value());
}

// An injected registry failure makes deactivate_font fail and leaves the notice untouched. An id
// containing a slash is refused with the invalid-id message even though no record exists for it.
TEST(DeactivateFont, FailureKeepsTheNotice) {
    ServiceStateFixture fixture;
    auto state = fixture.make();
    state.session = Auth{"t", "a", "e"};
    install(state, "one");
    state.notice = "old";
    fixture.registry->fail_next_remove();
    auto result = vakr::service::deactivate_font(state, "one");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(state.notice, "old");

    auto invalid = vakr::service::deactivate_font(state, "no/slash");
    ASSERT_FALSE(invalid.has_value());
    EXPECT_EQ(invalid.error(), "無效字體 ID");
}

// Two managed fonts, one active free font and an unregistered free-store leftover are set up.
// clean_up_stores must empty the managed store, drop the free leftover, keep the active free font,
// clear the notice and report nothing pending.
TEST(CleanUpStores, RemovesCatalogueFontsAndFreeLeftoversButKeepsActiveFreeFonts) {
    ServiceStateFixture fixture;
    auto state = fixture.make();
    state.session = Auth{"t", "a", "e"};
    install(state, "one");
    install(state, "two");
    const std::string file = font_of_family(u"Free");
    ASSERT_TRUE(state.free_store.store.install("free-on", file, vakr::base::sha256_hex(file)));
    // FontStoreTestAccess writes the journal directly, so a leftover of an earlier run can be
    // staged without installing a file.
    vakr::fonts::FontStoreTestAccess::journal(state.free_store.store)["free-left"] = {false, ""};
    state.notice = "old";

    auto result = vakr::service::clean_up_stores(state);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_TRUE(state.managed_store.journal().empty());
    EXPECT_TRUE(state.managed_store.active_ids().empty());
    EXPECT_TRUE(state.free_store.store.active_ids().contains("free-on"));
    EXPECT_FALSE(state.free_store.store.journal().contains("free-left"));
    EXPECT_FALSE(state.notice.has_value());
    EXPECT_TRUE(result->pending.empty());
}

// The failure on one stops clean_up_stores with an error naming that id. two, already removed,
// stays removed, and the free store's leftover is untouched, so a managed failure ends the call
// before any free-store work.
TEST(CleanUpStores, AManagedFailureLeavesTheFreeStoreAndTheNotice) {
    ServiceStateFixture fixture;
    auto state = fixture.make();
    state.session = Auth{"t", "a", "e"};
    install(state, "one");
    install(state, "two");
    vakr::fonts::FontStoreTestAccess::journal(state.free_store.store)["free-left"] = {false, ""};
    state.notice = "old";
    fixture.registry->fail_remove_of(state.managed_store.font_path("one"));

    auto result = vakr::service::clean_up_stores(state);
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().find("one"), std::string::npos) << result.error();
    EXPECT_EQ(state.notice, "old");
    EXPECT_FALSE(state.managed_store.journal().contains("two"));  // what succeeded stays done
    EXPECT_TRUE(state.free_store.store.journal().contains("free-left"));
}

// Here the managed store ends up empty and free-gone is dropped. Only free-left, whose registry
// removal fails, stays in the journal, and the error is exactly the registry-failure text.
TEST(CleanUpStores, AFreeFontFailureComesAfterTheManagedStoreIsEmpty) {
    ServiceStateFixture fixture;
    auto state = fixture.make();
    state.session = Auth{"t", "a", "e"};
    install(state, "one");
    // Leftovers of an earlier run: one still registered that cannot be unregistered.
    vakr::fonts::FontStoreTestAccess::journal(state.free_store.store)["free-left"] = {true, ""};
    vakr::fonts::FontStoreTestAccess::journal(state.free_store.store)["free-gone"] = {false, ""};
    fixture.registry->fail_remove_of(state.free_store.store.font_path("free-left"));
    state.notice = "old";

    auto result = vakr::service::clean_up_stores(state);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), kRegistryFailure);
    EXPECT_EQ(state.notice, "old");
    EXPECT_TRUE(state.managed_store.journal().empty());
    EXPECT_TRUE(state.free_store.store.journal().contains("free-left"));
    EXPECT_FALSE(state.free_store.store.journal().contains("free-gone"));
}

// password_login is refused whether or not a session exists, with a different message in each
// state.
TEST(PasswordLogin, IsAlwaysRefused) {
    ServiceStateFixture fixture;
    auto state = fixture.make();
    auto signed_out = vakr::service::password_login(state, "a@b.hk", "secret");
    ASSERT_FALSE(signed_out.has_value());
    EXPECT_EQ(signed_out.error(), "正式版本不支援密碼登入，請使用瀏覽器登入");
    state.session = Auth{"t", "a", "e"};
    auto signed_in = vakr::service::password_login(state, "a@b.hk", "secret");
    ASSERT_FALSE(signed_in.has_value());
    EXPECT_EQ(signed_in.error(), "請先登出現有帳戶");
}

// While signed in, reconcile keeps the registered font one and drops only the unregistered journal
// entry, without touching the notice. Once the session is reset, the next reconcile removes every
// managed record and unregisters its file.
TEST(Reconcile, KeepsActiveFontsOnlyWhileSignedIn) {
    ServiceStateFixture fixture;
    auto state = fixture.make();
    state.session = Auth{"t", "a", "e"};
    install(state, "one");
    vakr::fonts::FontStoreTestAccess::journal(state.managed_store)["leftover"] = {false, ""};
    state.notice = "kept";

    vakr::service::reconcile_managed_fonts(state);
    EXPECT_TRUE(state.managed_store.active_ids().contains("one"));
    EXPECT_FALSE(state.managed_store.journal().contains("leftover"));
    EXPECT_EQ(state.notice, "kept");  // success leaves the notice alone

    state.session.reset();
    vakr::service::reconcile_managed_fonts(state);
    EXPECT_TRUE(state.managed_store.journal().empty());
    EXPECT_FALSE(fixture.registry->is_registered(state.managed_store.font_path("one")));
}

// Signed out, with removal of one failing, each of three attempts sets notice to the
// registry-failure text again after the test clears it, and keeps the record. Once the failures
// are cleared, one more call empties the journal.
TEST(Reconcile, AFailedRemovalIsTheNoticeOnEveryAttempt) {
    ServiceStateFixture fixture;
    auto state = fixture.make();
    state.session = Auth{"t", "a", "e"};
    install(state, "one");
    state.session.reset();
    fixture.registry->fail_remove_of(state.managed_store.font_path("one"));
    for (int attempt = 0; attempt < 3; ++attempt) {
        state.notice.reset();
        vakr::service::reconcile_managed_fonts(state);
        EXPECT_EQ(state.notice, kRegistryFailure);
        EXPECT_TRUE(state.managed_store.journal().contains("one"));
    }
    fixture.registry->clear_failures();
    state.notice = "stale";
    vakr::service::reconcile_managed_fonts(state);
    EXPECT_TRUE(state.managed_store.journal().empty());
}

TEST(ValidateCatalogue, AppliesTheCatalogueRule) {
    // Builds count distinct valid fonts named f0, f1 and so on to probe the record-count limit.
    auto list = [](std::size_t count) {
        std::vector<vakr::fonts::FontInfo> fonts;
        for (std::size_t i = 0; i < count; ++i)
            fonts.push_back(catalogue_font("f" + std::to_string(i)));
        return fonts;
    };
    // Starts from one valid catalogue font and applies a single change, so each case breaks at
    // most one rule.
    auto with = [](auto change) {
        auto font = catalogue_font("ok");
        change(font);
        return std::vector<vakr::fonts::FontInfo>{font};
    };
    // 字 takes three bytes in UTF-8, so 66 of them make 198 bytes and 67 make 201, on either side
    // of the 200-byte bound the family cases show.
    std::string chinese_66;
    for (int i = 0; i < 66; ++i)
        chinese_66 += "字";
    struct Case {
        const char* name;
        std::vector<vakr::fonts::FontInfo> fonts;
        bool valid;
    };
    // Limits pinned here: at most 500 records, and ids of 1 to 64 bytes that contain no dot and no
    // non-ASCII byte. Name and family lengths are also bounded. Description length, duplicate ids
    // and empty names pass, and every refusal gives the same message.
    const std::vector<Case> cases = {
        {"empty", {}, true},
        {"500 records", list(500), true},
        {"501 records", list(501), false},
        {"64-byte id", with([](auto& f) { f.id = std::string(64, 'a'); }), true},
        {"65-byte id", with([](auto& f) { f.id = std::string(65, 'a'); }), false},
        {"empty id", with([](auto& f) { f.id.clear(); }), false},
        {"id with a dot", with([](auto& f) { f.id = "a.b"; }), false},
        {"id with non-ASCII", with([](auto& f) { f.id = "caf\xC3\xA9"; }), false},
        {"name of 66 Chinese characters", with([&](auto& f) { f.name = chinese_66; }), true},
        {"name of 67 Chinese characters", with([&](auto& f) { f.name = chinese_66 + "字"; }),
         false},
        {"family of 201 bytes", with([](auto& f) { f.family = std::string(201, 'x'); }), false},
        {"family of 200 bytes", with([](auto& f) { f.family = std::string(200, 'x'); }), true},
        {"long description is not tested",
         with([](auto& f) { f.description = std::string(5000, 'x'); }), true},
        {"duplicate ids and empty names",
         [] {
             auto a = catalogue_font("same");
             a.name.clear();
             return std::vector<vakr::fonts::FontInfo>{a, a};
         }(),
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = vakr::service::validate_catalogue(c.fonts);
        EXPECT_EQ(result.has_value(), c.valid);
        if (!result) {
            EXPECT_EQ(result.error(), "字體目錄無效");
        }
    }
}

}  // namespace
