/*
 * Checks FakeFontRegistry: the per-path registration counts it keeps, the ordered list of calls it
 * records, the failures it is told to produce, and a hook it runs before each call.
 */
#include "platform/fake/fake_font_registry.h"

#include <gtest/gtest.h>

namespace vakr::platform {
namespace {

using Kind = FakeFontRegistry::CallKind;

TEST(FakeFontRegistry, RecordsCallsAndCountsRegistrations) {
    FakeFontRegistry fake;
    ASSERT_TRUE(fake.add_font_resource("/a.ttf"));
    ASSERT_TRUE(fake.add_font_resource("/a.ttf"));
    fake.broadcast_font_change();
    EXPECT_EQ(fake.remove_font_resource("/a.ttf"), RemoveOutcome::removed);
    EXPECT_TRUE(fake.is_registered("/a.ttf"));  // added twice, removed once
    EXPECT_EQ(fake.remove_font_resource("/a.ttf"), RemoveOutcome::removed);
    EXPECT_FALSE(fake.is_registered("/a.ttf"));
    // As the session answers for a font it does not hold: not a refusal.
    EXPECT_EQ(fake.remove_font_resource("/a.ttf"), RemoveOutcome::not_registered);
    // Every call is recorded in order, the broadcast with an empty path and the third remove of a
    // path no longer held as well.
    const std::vector<FakeFontRegistry::Call> expected = {
        {Kind::add, "/a.ttf"},    {Kind::add, "/a.ttf"},    {Kind::broadcast, {}},
        {Kind::remove, "/a.ttf"}, {Kind::remove, "/a.ttf"}, {Kind::remove, "/a.ttf"}};
    EXPECT_EQ(fake.calls(), expected);
}

TEST(FakeFontRegistry, FailsOnRequest) {
    FakeFontRegistry fake;
    // The armed failure carries its text into the error and registers nothing.
    fake.fail_next_add("no");
    auto refused = fake.add_font_resource("/a.ttf");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "no");
    EXPECT_FALSE(fake.is_registered("/a.ttf"));
    ASSERT_TRUE(fake.add_font_resource("/a.ttf"));  // only once

    // Without a text the forced failure still refuses the remove, and the registration survives
    // it.
    fake.fail_next_remove();
    EXPECT_FALSE(fake.remove_font_resource("/a.ttf"));
    EXPECT_TRUE(fake.is_registered("/a.ttf"));
    // A forced refusal holds for a file the fake does not hold as well.
    fake.fail_next_remove("no");
    EXPECT_EQ(fake.remove_font_resource("/never.ttf").error(), "no");

    // Unlike fail_next_remove, fail_remove_of is tied to one path and fails each remove of it
    // until clear_failures.
    fake.fail_remove_of("/a.ttf", "held");
    EXPECT_EQ(fake.remove_font_resource("/a.ttf").error(), "held");
    EXPECT_EQ(fake.remove_font_resource("/a.ttf").error(), "held");
    fake.clear_failures();
    // The one registration left from the successful add above is what this remove takes away.
    EXPECT_EQ(fake.remove_font_resource("/a.ttf"), RemoveOutcome::removed);
}

TEST(FakeFontRegistry, HookSeesEachCallFirst) {
    FakeFontRegistry fake;
    std::vector<bool> registered_when_called;
    // The hook runs before the registry changes, so it sees the removed path still registered and
    // the added path not yet registered.
    fake.before_call = [&](const FakeFontRegistry::Call& call) {
        registered_when_called.push_back(fake.is_registered(call.path));
    };
    // mark_registered does not pass through the hook, so the hook records exactly two entries, for
    // the remove and the add.
    fake.mark_registered("/b.ttf");
    ASSERT_TRUE(fake.remove_font_resource("/b.ttf"));
    ASSERT_TRUE(fake.add_font_resource("/b.ttf"));
    EXPECT_EQ(registered_when_called, (std::vector<bool>{true, false}));
    // forget_all drops every registration, so the count falls to zero.
    fake.forget_all();
    EXPECT_EQ(fake.registered_count(), 0u);
}

}  // namespace
}  // namespace vakr::platform
