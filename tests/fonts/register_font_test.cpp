#include "fonts/register_font.h"

#include <gtest/gtest.h>

#include <vector>

#include "fonts/support/store_fixture.h"
#include "platform/fake/fake_font_registry.h"

namespace vakr::fonts {
namespace {

using Kind = platform::FakeFontRegistry::CallKind;
using Call = platform::FakeFontRegistry::Call;

TEST(RegisterFontResource, AnnouncesOnlyWhatSucceeded) {
    struct Case {
        const char* name;
        FontResourceAction action;
        bool refuse;
        std::vector<Call> calls;
        bool held = true;  // the session holds the font beforehand
    };
    const std::filesystem::path font = "/store/a.ttf";
    const Case cases[] = {
        {"add", FontResourceAction::add, false, {{Kind::add, font}, {Kind::broadcast, {}}}},
        {"refused add", FontResourceAction::add, true, {{Kind::add, font}}},
        {"remove",
         FontResourceAction::remove,
         false,
         {{Kind::remove, font}, {Kind::broadcast, {}}}},
        {"refused remove", FontResourceAction::remove, true, {{Kind::remove, font}}},
        // An earlier logon session's font, gone with it: removed, and nothing changed to tell.
        {"remove of what the session does not hold",
         FontResourceAction::remove,
         false,
         {{Kind::remove, font}},
         false},
    };
    for (const Case& c : cases) {
        platform::FakeFontRegistry registry;
        if (c.held)
            registry.mark_registered(font);
        if (c.refuse) {
            registry.fail_next_add("system text");
            registry.fail_next_remove("system text");
        }
        const Status done = register_font_resource(registry, font, c.action);
        EXPECT_EQ(done.has_value(), !c.refuse) << c.name;
        if (!done) {
            // The text of a registry that explains nothing never reaches the user.
            EXPECT_EQ(done.error(), testing::kRegistryRefused) << c.name;
        }
        EXPECT_EQ(registry.calls(), c.calls) << c.name;
    }
}

// A registry that can say what is wrong (the Linux session's: which folder, and why) has its
// message reach the user; one that cannot, the advice that points to the recovery guide.
TEST(RegisterFontResource, ARefusalIsTheRegistrysOwnMessageWhereItExplainsOne) {
    const std::filesystem::path font = "/store/a.ttf";
    const std::string said = "拒絕在 /run/user/1000/vakr-fonts 放置字體：它的權限是 0755";
    for (const bool explains : {false, true}) {
        for (const FontResourceAction action :
             {FontResourceAction::add, FontResourceAction::remove}) {
            SCOPED_TRACE(std::string(explains ? "explains" : "does not explain") +
                         (action == FontResourceAction::add ? ", add" : ", remove"));
            platform::FakeFontRegistry registry;
            registry.mark_registered(font);
            registry.explain_refusals(explains);
            registry.fail_next_add(said);
            registry.fail_next_remove(said);
            const Status done = register_font_resource(registry, font, action);
            ASSERT_FALSE(done);
            EXPECT_EQ(done.error(), explains ? said : std::string(testing::kRegistryRefused));
        }
    }
}

}  // namespace
}  // namespace vakr::fonts
