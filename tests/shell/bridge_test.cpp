// The bridge shared by both shells: reading a call, the permission check, and routing so that
// every call is answered exactly once.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/app_context.h"
#include "shell/bridge.h"

namespace vakr::shell {
namespace {

// Counts every resolve and reject, so a test can see a call answered twice or not at all. It keeps
// the last text and whether that answer was a success.
struct Answer final : desktop::Reply {
    int count = 0;
    bool ok = false;
    std::string text;
    void resolve(std::string json) override {
        ++count;
        ok = true;
        text = std::move(json);
    }
    void reject(std::string message) override {
        ++count;
        ok = false;
        text = std::move(message);
    }
};

struct NullApp final : desktop::Application {
    void exit(int) override {}
};

// The grant used for routing comes from a context built with an empty asset table.
std::shared_ptr<const desktop::AppContext> context() {
    auto built =
        desktop::build_app_context(desktop::AssetTable(std::span<const desktop::AssetEntry>{}));
    EXPECT_TRUE(built);
    return std::make_shared<const desktop::AppContext>(std::move(*built));
}

// Missing or null args are read as an empty object, as the is_object check confirms. Unknown
// top-level members such as "extra" are ignored. A non-string cmd, a missing cmd, array or string
// args, a non-object message, a trailing comma and empty text are all refused.
TEST(Bridge, ReadsCallsAndRefusesMalformedOnes) {
    struct Case {
        const char* text;
        bool ok;
        const char* command;
    };
    const Case cases[] = {
        {R"({"cmd":"snapshot","args":{}})", true, "snapshot"},
        {R"({"cmd":"snapshot"})", true, "snapshot"},
        {R"({"cmd":"snapshot","args":null})", true, "snapshot"},
        {R"({"args":{"id":"x"},"cmd":"activate","extra":1})", true, "activate"},
        {R"({"cmd":7})", false, ""},
        {R"({"args":{}})", false, ""},
        {R"({"cmd":"activate","args":["x"]})", false, ""},
        {R"({"cmd":"activate","args":"x"})", false, ""},
        {R"(["snapshot"])", false, ""},
        {R"({"cmd":"snapshot",})", false, ""},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        auto request = parse_bridge_request(c.text);
        ASSERT_EQ(request.has_value(), c.ok) << c.text;
        if (!request)
            continue;
        EXPECT_EQ(request->command, c.command);
        EXPECT_TRUE(request->args.is_object()) << c.text;
    }
    // Nested args are kept as written, down to the -0 inside an array.
    auto request =
        parse_bridge_request(R"({"cmd":"activate","args":{"id":"free-a","n":[1,{"b":-0}]}})");
    ASSERT_TRUE(request);
    ASSERT_TRUE(request->args.find("id"));
    EXPECT_EQ(request->args.find("id")->as_string(), "free-a");
    EXPECT_EQ(write_json_value(request->args), R"({"id":"free-a","n":[1,{"b":-0}]})");
}

// Only window "main" with a local origin gets through. Bare commands go to the program whatever
// their case. window.title and app.version go to the facility, and any other prefixed command is
// refused.
TEST(Bridge, RoutesByPrefixGrantAndOrigin) {
    auto c = context();
    struct Case {
        const char* window;
        bool local;
        const char* command;
        Route route;
    };
    const Case cases[] = {
        {"main", true, "snapshot", Route::program},
        {"main", true, "Snapshot", Route::program},  // the dispatcher refuses it, not the ACL
        {"main", true, "window.title", Route::facility},
        {"main", true, "app.version", Route::facility},
        {"main", true, "window.set_size", Route::refused},
        {"main", true, "window.close", Route::refused},
        {"main", true, "fs.read_file", Route::refused},
        {"main", false, "snapshot", Route::refused},
        {"main", false, "window.title", Route::refused},
        {"other", true, "window.title", Route::refused},
        {"other", true, "snapshot", Route::refused},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(route_command(c->grant, k.window, k.local, k.command), k.route)
            << k.window << " " << k.local << " " << k.command;
    }
}

TEST(Bridge, EveryCallIsAnsweredExactlyOnce) {
    auto c = context();
    NullApp app;
    std::vector<std::string> dispatched;
    desktop::AppBuilder builder;
    // Returning false means the program did not handle the command. For "nope" the dispatcher then
    // rejects with "command nope not found".
    builder.invoke_handler = [&](desktop::Application&, desktop::CommandCall& call) {
        dispatched.push_back(call.command);
        if (call.command != "snapshot")
            return false;
        call.reply->resolve("{\"native\":true}");
        return true;
    };
    Dispatcher dispatcher{
        &app, &builder, c,
        [&](std::string_view command, const base::JsonValue&) -> Result<std::string> {
            // The facility answers identity questions such as the version and identifier from the
            // context; any other command fails with the unavailable message.
            if (auto answer = identity_facility_answer(*c, command)) {
                return std::move(*answer);
            }
            return fail(facility_unavailable_message(command));
        }};
    struct Case {
        const char* command;
        bool local;
        bool ok;
        std::string text;
    };
    const Case cases[] = {
        {"snapshot", true, true, "{\"native\":true}"},
        {"nope", true, false, "command nope not found"},
        {"app.version", true, true, "\"0.2.0-beta.5\""},
        {"app.identifier", true, true, "\"com.vakr.fontmanager\""},
        {"menu.popup", true, false, "Command menu.popup is not available in this shell"},
        {"window.set_size", true, false, "Command window.set_size not allowed by ACL"},
        // Granted, but only the window answers it; a shell without one refuses.
        {"window.announce", true, false, "Command window.announce is not available in this shell"},
        {"snapshot", false, false, "Command snapshot not allowed by ACL"},
    };
    for (const auto& k : cases) {
        auto answer = std::make_shared<Answer>();
        BridgeRequest request{k.command, base::JsonValue::make_object()};
        // Each call gets a fresh Answer, so count shows exactly how many answers that one call
        // received.
        dispatch_call(dispatcher, "main", k.local, std::move(request), answer);
        EXPECT_EQ(answer->count, 1) << k.command;
        EXPECT_EQ(answer->ok, k.ok) << k.command;
        EXPECT_EQ(answer->text, k.text) << k.command;
    }
    // Only snapshot and nope reach invoke_handler; ACL refusals and facility commands are settled
    // before it.
    EXPECT_EQ(dispatched, (std::vector<std::string>{"snapshot", "nope"}))
        << "refused and facility calls never reach the program";
}

// Writing, re-reading and writing again must give the same text; -0 and the exponent form survive
// the round trip.
TEST(Bridge, WritesJsonValuesBackFaithfully) {
    for (const char* text : {R"("id-1")", "42", "-7", "-0", "1.5e3", "null", "true",
                             R"({"a":[1,"\u00e9\n"],"b":{}})", "[]"}) {
        auto value = base::parse_json(text);
        ASSERT_TRUE(value) << text;
        auto written = write_json_value(*value);
        ASSERT_TRUE(written) << text;
        auto reread = base::parse_json(*written);
        ASSERT_TRUE(reread) << *written;
        EXPECT_EQ(write_json_value(*reread), written) << text;
    }
    // é is written as raw UTF-8, while the newline is escaped.
    EXPECT_EQ(write_json_value(*base::parse_json(R"("é\n")")), "\"é\\n\"");
    auto deep = base::parse_json(std::string(100, '[') + std::string(100, ']'));
    ASSERT_TRUE(deep);
    // One hundred nested arrays exceed the depth limit of 64, so nothing is written.
    EXPECT_FALSE(write_json_value(*deep, 64)) << "nesting beyond the limit is refused";
}

// Each answer sent whole gets the next keep number, starting at 1. {"same":n} is sent only when
// the call holds n, n is the last kept answer, and the text is equal. Traced: after keep 2 is
// sent, a call holding 1 gets the same text whole again as keep 3, because 1 is no longer the
// last.
TEST(AnswerMemory, AnEqualAnswerToACallThatHoldsTheLastOneTravelsAsItsNumber) {
    AnswerMemory memory;
    const std::string big = "{\"fonts\":[" + std::string(1000, '1') + "]}";
    // The first answer travels whole, kept as 1.
    EXPECT_EQ(memory.envelope(big, std::nullopt), "{\"ok\":" + big + ",\"keep\":1}");
    // The same text to a call that holds 1: the number alone.
    EXPECT_EQ(memory.envelope(big, 1), "{\"same\":1}");
    EXPECT_EQ(memory.envelope(big, 1), "{\"same\":1}");
    // A call that holds nothing, or another answer, gets the answer whole, kept anew.
    EXPECT_EQ(memory.envelope(big, std::nullopt), "{\"ok\":" + big + ",\"keep\":2}");
    EXPECT_EQ(memory.envelope(big, 1), "{\"ok\":" + big + ",\"keep\":3}");
    // Different text with the held number 3 is sent whole as keep 4. The next big answer held as 4
    // differs from "[]", so it becomes keep 5.
    EXPECT_EQ(memory.envelope("[]", 3), "{\"ok\":[],\"keep\":4}");
    EXPECT_EQ(memory.envelope(big, 4), "{\"ok\":" + big + ",\"keep\":5}");
    EXPECT_EQ(memory.envelope(big, 5), "{\"same\":5}");
}

// held_answer gives a value only for an integer of at least 1. Zero, negatives, strings,
// fractions, null and a missing have all give none.
TEST(AnswerMemory, ACallSaysWhichAnswerItHoldsAsAPositiveInteger) {
    struct Case {
        const char* message;
        std::optional<std::uint64_t> held;
    };
    for (const Case& c : std::vector<Case>{
             {R"({"cmd":"snapshot","args":{},"have":7})", 7},
             {R"({"cmd":"snapshot","args":{},"have":null})", std::nullopt},
             {R"({"cmd":"snapshot","args":{}})", std::nullopt},
             {R"({"cmd":"snapshot","have":0})", std::nullopt},
             {R"({"cmd":"snapshot","have":-1})", std::nullopt},
             {R"({"cmd":"snapshot","have":"7"})", std::nullopt},
             {R"({"cmd":"snapshot","have":7.5})", std::nullopt},
         }) {
        auto message = base::parse_json(c.message);
        ASSERT_TRUE(message) << c.message;
        EXPECT_EQ(held_answer(*message), c.held) << c.message;
        // The call itself reads as before.
        EXPECT_TRUE(read_bridge_request(*message)) << c.message;
    }
}

}  // namespace
}  // namespace vakr::shell
