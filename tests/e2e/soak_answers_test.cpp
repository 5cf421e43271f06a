// How the crash soak judges its answers: texts of a service out of reach against refusals that
// a round's own steps explain, and what a round's steps explain, given the order of sending and
// answering. No program runs here.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "backend/service_error.h"
#include "e2e/support/soak_answers.h"
#include "service/font_operations.h"
#include "service/refresh.h"

namespace vakr::e2e {
namespace {

// Builds the answer of a failed exchange with the error text as its body; raw and id stay empty,
// and the round cases below set the id through answer().
Answer failed(const std::string& text) {
    return Answer{.raw = "", .ok = false, .id = "", .body = text};
}

// Builds a successful snapshot with empty font lists and nothing pending. An empty text becomes
// JSON null and any other is quoted as it stands, so the texts passed here contain no quote or
// backslash. For example, snapshot("", X) gives "freeNotice":"X" and "notice":null.
Answer snapshot(const std::string& notice, const std::string& free_notice) {
    const auto text = [](const std::string& value) {
        return value.empty() ? std::string("null") : "\"" + value + "\"";
    };
    return Answer{.raw = "",
                  .ok = true,
                  .id = "",
                  .body = R"({"email":null,"fonts":[],"freeFonts":[],"freeNotice":)" +
                          text(free_notice) + R"(,"pending":[],"notice":)" + text(notice) +
                          R"(,"online":true})"};
}

// The text of a failed connection, held as a std::string so that failed() and snapshot() can take
// it like any other text.
const std::string k_transport(backend::kTransportMessage);

// One answer judged on its own: the command it answers, and the fixed Overlap that stands for what
// the rest of its round did.
struct AnswerCase {
    const char* what;
    std::string command;
    Answer answer;
    Overlap overlap;
    Verdict expected;
};

// Each case calls judge_answer directly, with no round replayed. The same text can get different
// verdicts: kFontNotFound for activate is a refusal with no overlap or beside a logout, but
// unexplained when signed_in is the only flag set.
TEST(SoakAnswers, EachAnswerIsJudgedByItsTextAndWhatItsRoundExplains) {
    // Each Overlap is named after the flags the cases below set in it; fields left out keep their
    // defaults.
    const Overlap signed_in{.signed_in = true};
    const Overlap after_sign_in{.other_sign_in = true};
    const Overlap beside_sign_in{.other_sign_in = true, .open_sign_in = true};
    const Overlap beside_logout{.logout = true};
    const Overlap signed_in_then_logout{.logout = true, .signed_in = true};
    const std::vector<AnswerCase> cases = {
        {"a snapshot that shows nothing wrong", "activate", snapshot("", ""), {}, Verdict::done},
        {"no connection", "activate", failed(k_transport), signed_in, Verdict::transport},
        {"no connection for the free font",
         "activate_free",
         failed(k_transport),
         {},
         Verdict::transport},
        {"a refusal without the service's text",
         "activate_free",
         failed(std::string(backend::kRefusalMessage)),
         {},
         Verdict::transport},
        {"bytes that are not the promised ones", "activate", failed("字體大小或 SHA-256 驗證失敗"),
         signed_in, Verdict::transport},
        {"a token that the service does not know", "activate", failed("登入已失效，請重新登入"),
         signed_in, Verdict::transport},
        {"the sign-in page sent an error back",
         "login_browser",
         failed("登入失敗：server_error"),
         {},
         Verdict::transport},

        {"activate while signed out",
         "activate",
         failed(std::string(service::kFontNotFound)),
         {},
         Verdict::refusal},
        {"activate while signed out, the catalogue still listed",
         "activate",
         failed(std::string(service::kSignInFirst)),
         {},
         Verdict::refusal},
        {"activate beside a logout", "activate", failed(std::string(service::kFontNotFound)),
         signed_in_then_logout, Verdict::refusal},
        {"activate of a listed font while signed in", "activate",
         failed(std::string(service::kFontNotFound)), signed_in, Verdict::unexplained},
        {"sign-in after a sign-in", "login_browser", failed(std::string(service::kSignOutFirst)),
         after_sign_in, Verdict::refusal},
        {"sign-in while signed out",
         "login_browser",
         failed(std::string(service::kSignOutFirst)),
         {},
         Verdict::unexplained},
        {"sign-in beside a waiting one", "login_browser", failed("已有登入進行中"), beside_sign_in,
         Verdict::refusal},
        {"sign-in after one that was over", "login_browser", failed("已有登入進行中"),
         after_sign_in, Verdict::unexplained},
        {"sign-in cancelled by a logout", "login_browser", failed("已取消登入"), beside_logout,
         Verdict::refusal},
        {"sign-in cancelled by nothing", "login_browser", failed("已取消登入"), beside_sign_in,
         Verdict::unexplained},
        {"a refusal text of another command",
         "deactivate",
         failed(std::string(service::kSignInFirst)),
         {},
         Verdict::unexplained},
        {"a storage failure",
         "deactivate_free",
         failed("本機字體儲存失敗：No space left on device"),
         {},
         Verdict::unexplained},
        {"a free font that was never listed",
         "activate_free",
         failed("免費字體暫未提供，請重新整理字體庫"),
         {},
         Verdict::unexplained},

        {"a refresh whose free list did not come",
         "refresh",
         snapshot("", std::string(service::kFreeListUnavailable)),
         {},
         Verdict::transport},
        {"a refresh whose catalogue did not come", "refresh", snapshot(k_transport, ""), signed_in,
         Verdict::transport},
        {"a refresh with a notice of the store",
         "refresh",
         snapshot("此字體仍有待清理記錄", ""),
         {},
         Verdict::done},
        {"the first snapshot without the free list",
         "snapshot",
         snapshot("", std::string(service::kFreeListUnavailable)),
         {},
         Verdict::transport},
        {"a snapshot that is not one",
         "snapshot",
         Answer{.ok = true, .body = "[1"},
         {},
         Verdict::unexplained},
        // Its own exchange succeeded; what an earlier one noted was that one's answer.
        {"an activation's snapshot with an earlier notice", "activate", snapshot(k_transport, ""),
         signed_in, Verdict::done},
    };
    // On a mismatch the message names both verdicts, so the answer is judged a second time only to
    // print what it got.
    for (const auto& c : cases) {
        EXPECT_EQ(judge_answer(c.command, c.answer, c.overlap), c.expected)
            << c.what << ": judged " << verdict_name(judge_answer(c.command, c.answer, c.overlap))
            << ", not " << verdict_name(c.expected);
    }
}

// One event of a round: a command sent, or the answer to one with the verdict it must get (none:
// the answer of no open command, which is not judged).
struct Event {
    // Matched by RoundSteps::answered against the id that answer() copies into the Answer.
    std::string id;
    // An empty command is what marks the event as an answer rather than a send.
    std::string command;  // sent; empty for an answer
    Answer answer{};
    // Left empty only when answered must return nothing, as for a repeated answer or an unknown
    // id.
    std::optional<Verdict> expected;
};

// A send event: the answer stays default and no verdict is expected, since sends are not judged.
Event send(const std::string& id, const std::string& command) {
    return {id, command};
}

// The id is written into the Answer itself, because answered finds the open command by the
// answer's id, not by the Event.
Event answer(const std::string& id, Answer a, std::optional<Verdict> expected) {
    a.id = id;
    return {id, "", std::move(a), expected};
}

// A successful answer whose body carries an email and a null notice and no other fields; every
// case below expects it to be judged done.
Answer signed_in_snapshot() {
    return Answer{.ok = true, .body = R"({"email":"demo@vakr.example","notice":null})"};
}

struct RoundCase {
    const char* what;
    std::vector<Event> events;
};

// Each case replays its events in order through one RoundSteps, so a verdict depends on what was
// sent and answered before it. The first two cases show this: an activate refused with
// kFontNotFound is a refusal when sent before the sign-in's answer, and unexplained when sent
// after it.
TEST(SoakAnswers, WhatARoundExplainsFollowsTheOrderOfSendingAndAnswering) {
    const Answer not_found = failed(std::string(service::kFontNotFound));
    const Answer cancelled = failed("已取消登入");
    // In "an answer twice" the second answer to id 1 and the answer to id 2, which was never sent,
    // both must give nothing back, since no command is open for them.
    const std::vector<RoundCase> cases = {
        {"activate sent before the sign-in's answer",
         {send("1", "login_browser"), send("2", "activate"),
          answer("2", not_found, Verdict::refusal),
          answer("1", signed_in_snapshot(), Verdict::done)}},
        {"activate sent after the sign-in's answer",
         {send("1", "login_browser"), answer("1", signed_in_snapshot(), Verdict::done),
          send("2", "activate"), answer("2", not_found, Verdict::unexplained)}},
        {"a logout sent before the activation",
         {send("1", "login_browser"), answer("1", signed_in_snapshot(), Verdict::done),
          send("2", "logout"), send("3", "activate"), answer("3", not_found, Verdict::refusal),
          answer("2", signed_in_snapshot(), Verdict::done)}},
        {"a logout sent while the activation was open",
         {send("1", "login_browser"), answer("1", signed_in_snapshot(), Verdict::done),
          send("2", "activate"), send("3", "logout"), answer("2", not_found, Verdict::refusal)}},
        {"a sign-in that a logout may have followed",
         {send("1", "login_browser"), send("2", "logout"),
          answer("1", signed_in_snapshot(), Verdict::done),
          answer("2", signed_in_snapshot(), Verdict::done), send("3", "activate"),
          answer("3", not_found, Verdict::refusal)}},
        {"a sign-in that a logout cancelled",
         {send("1", "login_browser"), send("2", "logout"),
          answer("1", cancelled, Verdict::refusal)}},
        {"a logout that was answered before the sign-in was sent",
         {send("1", "logout"), answer("1", signed_in_snapshot(), Verdict::done),
          send("2", "login_browser"), answer("2", cancelled, Verdict::unexplained)}},
        {"two sign-ins at once",
         {send("1", "login_browser"), send("2", "login_browser"),
          answer("2", failed("已有登入進行中"), Verdict::refusal),
          answer("1", signed_in_snapshot(), Verdict::done)}},
        {"the later of two sign-ins ran first",
         {send("1", "login_browser"), send("2", "login_browser"),
          answer("1", failed("已有登入進行中"), Verdict::refusal)}},
        {"a sign-in after a sign-in",
         {send("1", "login_browser"), answer("1", signed_in_snapshot(), Verdict::done),
          send("2", "login_browser"),
          answer("2", failed(std::string(service::kSignOutFirst)), Verdict::refusal)}},
        {"an answer twice, and one of a command never sent",
         {send("1", "refresh"), answer("1", signed_in_snapshot(), Verdict::done),
          answer("1", signed_in_snapshot(), std::nullopt),
          answer("2", failed(k_transport), std::nullopt)}},
        {"no connection, whatever the round did",
         {send("1", "login_browser"), send("2", "logout"), send("3", "activate"),
          answer("3", failed(k_transport), Verdict::transport)}},
    };
    // A fresh RoundSteps for each case, so that no command left open in one case explains an
    // answer in the next.
    for (const auto& c : cases) {
        RoundSteps steps;
        for (const auto& event : c.events) {
            if (!event.command.empty()) {
                // Sent with no args here, unlike the soak, which passes each step's arguments as
                // well.
                steps.sent(event.id, event.command);
                continue;
            }
            // Gives a judgement only for the answer of a command still open, and that answer
            // closes the command.
            const auto judged = steps.answered(event.answer);
            if (!event.expected) {
                EXPECT_FALSE(judged.has_value()) << c.what << ": answer " << event.id;
                continue;
            }
            // ASSERT returns from the whole test when no judgement came, which also keeps the
            // dereference below from reading an empty optional; later cases are then not run.
            ASSERT_TRUE(judged.has_value()) << c.what << ": answer " << event.id;
            EXPECT_EQ(judged->verdict, *event.expected)
                << c.what << ": answer " << event.id << " judged " << verdict_name(judged->verdict)
                << ", not " << verdict_name(*event.expected);
        }
    }
}

// Each line is a leading number and a URL. It counts as a transport error only when the URL has
// the origin's scheme, host and port, or when the line does not have that form at all.
TEST(SoakAnswers, OnlyTheBrowsersFailedRequestsToTheServiceAreTransportErrors) {
    // The scheme, host and port that the cases compare against, taken as one string.
    const std::string origin = "https://127.0.0.1:30613";
    struct Case {
        std::string line;
        bool transport;
    };
    for (const auto& c : {
             // The port case shows that a shared prefix is not enough: 306131 differs from 30613.
             // The http line on port 30613 is not a transport error either, because its scheme
             // differs from the origin's.
             Case{"60 https://127.0.0.1:30613/desktop/authorize?response_type=code", true},
             Case{"28 https://127.0.0.1:30613/", true},
             Case{"7 http://127.0.0.1:41234/callback?code=c&state=s", false},
             Case{"52 http://127.0.0.1:30613/callback", false},
             Case{"35 https://127.0.0.1:306131/desktop/authorize", false},
             Case{"no form at all", true},
         }) {
        // The line itself is printed on failure, since the case has no name of its own.
        EXPECT_EQ(browser_failure_is_transport(c.line, origin), c.transport) << c.line;
    }
}

}  // namespace
}  // namespace vakr::e2e
