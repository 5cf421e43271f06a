/*
 * Tests that build_snapshot and serialize_snapshot turn a fixture-made ServiceState into the
 * page's snapshot. They check the exact JSON text of a fresh state, and the member order and
 * values of a populated one. They check the pending clean-up list drawn from both font stores'
 * journals, and that a built snapshot keeps its values after the state changes. Each test makes
 * its own fixture, so every state sits on its own temporary folder. The pending cases write the
 * stores' journals and active sets directly through FontStoreTestAccess instead of installing
 * files.
 */
#include "service/snapshot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json_read.h"
#include "base/sha256.h"
#include "fonts/support/font_store_access.h"
#include "service/support/service_state_fixture.h"

namespace {

using vakr::service::Auth;
using vakr::service::build_snapshot;
using vakr::service::serialize_snapshot;
using vakr::testing::catalogue_font;
using vakr::testing::font_of_family;
using vakr::testing::ServiceStateFixture;

TEST(Snapshot, FreshStateHasElevenMembersInOrderWithNulls) {
    ServiceStateFixture fixture;
    auto state = fixture.make();
    const std::string json = serialize_snapshot(build_snapshot(state));
    // Comparing the whole text pins the member order and shows that an absent email or notice is
    // written as null rather than left out. The origin and device id are spliced in from the state
    // because each fixture makes its own.
    EXPECT_EQ(json,
              R"({"native":true,"devTools":false,"config":{"mode":"api","baseUrl":")" +
                  state.api_client.origin + R"("},"deviceId":")" + state.device_id +
                  R"(","email":null,"fonts":[],"freeFonts":[],"freeNotice":null,"pending":[],)"
                  R"("notice":null,"online":true})");
}

TEST(Snapshot, PopulatedStateKeepsMemberOrderAndValues) {
    ServiceStateFixture fixture;
    auto state = fixture.make();
    // The third member of Auth is what the snapshot reports as email, as the check below shows.
    state.session = Auth{"token", "account", "user@example.hk"};
    // b-font is listed before a-font, so a result in catalogue order can be told apart from one
    // sorted by id.
    state.catalogue = {catalogue_font("b-font"), catalogue_font("a-font", "Listed")};
    const std::string file = font_of_family(u"Installed Family");
    // The file's own hash is passed, and the install is asserted because the family and active
    // checks on a-font depend on it.
    ASSERT_TRUE(state.managed_store.install("a-font", file, vakr::base::sha256_hex(file)));
    // The embedded quotes make the serializer escape; without escaping, the parse below fails or
    // reads a different string.
    state.notice = "a \"quoted\" notice";
    state.free_notice = "free notice";
    state.online = false;

    const std::string json = serialize_snapshot(build_snapshot(state));
    // Reading the text back checks that it is valid JSON and lets each member be examined on its
    // own.
    auto parsed = vakr::base::parse_json(json);
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    std::vector<std::string> names;
    // members() is walked in written order, so names records the order in which the serializer
    // emitted them.
    for (const auto& member : parsed->members())
        names.push_back(member.name);
    EXPECT_EQ(names, (std::vector<std::string>{"native", "devTools", "config", "deviceId", "email",
                                               "fonts", "freeFonts", "freeNotice", "pending",
                                               "notice", "online"}));
    EXPECT_EQ(parsed->find("email")->as_string(), "user@example.hk");
    EXPECT_EQ(parsed->find("notice")->as_string(), "a \"quoted\" notice");
    EXPECT_EQ(parsed->find("freeNotice")->as_string(), "free notice");
    EXPECT_FALSE(parsed->find("online")->as_bool());

    // Catalogue order is kept; the installed file's family replaces the catalogue's.
    const auto& fonts = parsed->find("fonts")->items();
    ASSERT_EQ(fonts.size(), 2u);
    EXPECT_EQ(fonts[0].find("id")->as_string(), "b-font");
    EXPECT_EQ(fonts[0].find("family")->as_string(), "Catalogue Family");
    // b-font has no installed file, so it is inactive and keeps the catalogue's family.
    EXPECT_FALSE(fonts[0].find("active")->as_bool());
    EXPECT_EQ(fonts[1].find("id")->as_string(), "a-font");
    EXPECT_EQ(fonts[1].find("family")->as_string(), "Installed Family");
    EXPECT_TRUE(fonts[1].find("active")->as_bool());
    // The only journalled font is active while signed in, so nothing is pending.
    EXPECT_TRUE(parsed->find("pending")->items().empty());
}

// One row of the pending table. Ids in a journal list are recorded as not registered. Ids in an
// active list are recorded as registered and also put in the store's active set.
struct PendingCase {
    const char* name;
    bool signed_in;
    std::vector<std::string> managed_journal;  // registered=false unless also active
    std::vector<std::string> managed_active;
    std::vector<std::string> free_journal;
    std::vector<std::string> free_active;
    std::vector<std::string> expected;
};

// The expected lists show the rule: ids from both journals, each once, sorted by byte value, so
// {"zeta","Beta"} with {"free-b","alpha"} gives Beta, alpha, free-b, zeta because 'B' precedes
// every lower-case letter. Active free fonts are left out in every case. Active managed fonts are
// left out only while signed in.
TEST(Snapshot, PendingListsOutstandingCleanUpOncePerIdInByteOrder) {
    const std::vector<PendingCase> cases = {
        {"nothing recorded", false, {}, {}, {}, {}, {}},
        {"inactive records of both stores sorted together",
         true,
         {"zeta", "Beta"},
         {},
         {"free-b", "alpha"},
         {},
         {"Beta", "alpha", "free-b", "zeta"}},
        {"upper case before lower case", true, {"b"}, {}, {"B", "a"}, {}, {"B", "a", "b"}},
        {"an id in both journals appears once", true, {"same"}, {}, {"same"}, {}, {"same"}},
        {"active fonts are not pending while signed in",
         true,
         {"on", "off"},
         {"on"},
         {"free-on"},
         {"free-on"},
         {"off"}},
        {"active catalogue fonts are pending while signed out",
         false,
         {"on", "off"},
         {"on"},
         {"free-on"},
         {"free-on"},
         {"off", "on"}},
        {"active free fonts never are", false, {}, {}, {"free-x"}, {"free-x"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceStateFixture fixture;
        auto state = fixture.make();
        // Only whether a session exists matters here; its contents are arbitrary.
        if (c.signed_in)
            state.session = Auth{"t", "a", "e"};
        auto fill = [](vakr::fonts::FontStore& store, const std::vector<std::string>& journal,
                       const std::vector<std::string>& active) {
            for (const auto& id : journal)
                vakr::fonts::FontStoreTestAccess::journal(store)[id] = {false, ""};
            for (const auto& id : active) {
                // An id in both lists ends up registered, because this write replaces the earlier
                // false entry.
                vakr::fonts::FontStoreTestAccess::journal(store)[id] = {true, ""};
                vakr::fonts::FontStoreTestAccess::active_ids(store).insert(id);
            }
        };
        fill(state.managed_store, c.managed_journal, c.managed_active);
        // The free store's FontStore is the store member of its wrapper.
        fill(state.free_store.store, c.free_journal, c.free_active);
        EXPECT_EQ(build_snapshot(state).pending, c.expected);
    }
}

TEST(Snapshot, TwoSnapshotsWithoutChangeAreEqualAndIndependentOfTheState) {
    ServiceStateFixture fixture;
    auto state = fixture.make();
    state.session = Auth{"t", "a", "first@example.hk"};
    state.catalogue = {catalogue_font("x")};
    const auto first = build_snapshot(state);
    // Two builds with no change in between must compare equal.
    EXPECT_EQ(first, build_snapshot(state));
    // The session and catalogue are changed after the first build; first keeping its old email and
    // one font shows it holds its own values.
    state.session->email = "second@example.hk";
    state.catalogue.clear();
    EXPECT_EQ(first.email, "first@example.hk");
    EXPECT_EQ(first.fonts.size(), 1u);
}

}  // namespace
