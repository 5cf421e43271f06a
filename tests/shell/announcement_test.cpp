// The args of the page's request to have the screen reader say a text, read strictly: a bad
// call is refused with a message, never half-read.

#include <gtest/gtest.h>

#include <string>

#include "base/json_read.h"
#include "shell/announcement.h"

namespace vakr::shell {
namespace {

using Priority = Announcement::Priority;

// Concatenates piece times times; zero or fewer gives an empty string.
std::string repeat(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

// Priority defaults to polite when it is absent, and the order of members does not matter.
TEST(Announcement, ReadsTextAndPriority) {
    struct Case {
        std::string args;
        std::string text;
        Priority priority;
    };
    // The text comes back byte for byte. The 500-character case is 1500 bytes in UTF-8, yet it is
    // accepted.
    const Case cases[] = {
        {R"({"text":"已啟用 測試家族"})", "已啟用 測試家族", Priority::polite},
        {R"({"text":"x","priority":"polite"})", "x", Priority::polite},
        {R"({"priority":"assertive","text":"免費字體暫未能載入"})", "免費字體暫未能載入",
         Priority::assertive},
        // 500 characters of three bytes each: the limit counts characters, not bytes.
        {"{\"text\":\"" + repeat("字", 500) + "\"}", repeat("字", 500), Priority::polite},
    };
    for (const auto& k : cases) {
        auto args = base::parse_json(k.args);
        ASSERT_TRUE(args) << k.args;
        auto announcement = read_announcement(*args);
        ASSERT_TRUE(announcement) << k.args << ": " << announcement.error();
        EXPECT_EQ(announcement->text, k.text);
        EXPECT_EQ(announcement->priority, k.priority) << k.args;
    }
}

// Every refusal uses one message form that names the key and the reason. A repeated text is
// refused rather than either value being kept. A null priority is refused rather than read as
// absent. The priority match is case sensitive, so "Polite" fails.
TEST(Announcement, RefusesEveryOtherShape) {
    struct Case {
        std::string args;
        std::string key;
        std::string error;
    };
    const Case cases[] = {
        {R"({})", "text", "missing field"},
        {R"({"priority":"polite"})", "text", "missing field"},
        {R"({"text":""})", "text", "expected 1 to 500 characters"},
        {"{\"text\":\"" + repeat("a", 501) + "\"}", "text", "expected 1 to 500 characters"},
        {"{\"text\":\"" + repeat("字", 501) + "\"}", "text", "expected 1 to 500 characters"},
        {R"({"text":7})", "text", "expected a string"},
        {R"({"text":null})", "text", "expected a string"},
        {R"({"text":["a"]})", "text", "expected a string"},
        {R"({"text":"a","priority":"rude"})", "priority", "expected \"polite\" or \"assertive\""},
        {R"({"text":"a","priority":"Polite"})", "priority", "expected \"polite\" or \"assertive\""},
        {R"({"text":"a","priority":null})", "priority", "expected \"polite\" or \"assertive\""},
        {R"({"text":"a","politeness":"polite"})", "politeness", "unknown field"},
        {R"({"text":"a","text":"b"})", "text", "duplicate field"},
    };
    for (const auto& k : cases) {
        auto args = base::parse_json(k.args);
        ASSERT_TRUE(args) << k.args;
        auto announcement = read_announcement(*args);
        ASSERT_FALSE(announcement) << k.args;
        // The expected form is: invalid args `<key>` for command `window.announce`: <reason>.
        EXPECT_EQ(announcement.error(),
                  "invalid args `" + k.key + "` for command `window.announce`: " + k.error)
            << k.args;
    }
}

}  // namespace
}  // namespace vakr::shell
