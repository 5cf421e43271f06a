/*
 * Checks how a failed service reply becomes a user message: read_error_body pulls the "error"
 * string out of a top-level JSON object body and cleans it, and status_message picks a fixed
 * message from the HTTP status unless such text was found, in which case the text wins. The body
 * cases run as one parameterised table, where nullopt means the body yields no usable text.
 * service_error and transport_error build errors from fixed text, and only transport_error is
 * expected to report is_transport.
 */
#include "backend/service_error.h"
#include "support/case_names.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

namespace vakr::backend {
namespace {

// One response body and what read_error_body must return for it; name only labels the generated
// test.
struct BodyCase {
    std::string name;
    std::string body;
    std::optional<std::string> text;
};

// GoogleTest prints a parameter through this overload in failure output, so a failing case is
// reported by its cleaned name rather than by its body.
void PrintTo(const BodyCase& c, std::ostream* out) {
    *out << vakr::testing::test_name(c.name);
}

class ErrorBodyTest : public ::testing::TestWithParam<BodyCase> {};

TEST_P(ErrorBodyTest, FindsTheCleanedServiceText) {
    EXPECT_EQ(read_error_body(GetParam().body), GetParam().text);
}

// Builds long bodies by concatenation; a count of zero or less gives an empty string.
std::string repeat(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Backend, ErrorBodyTest,
    ::testing::ValuesIn(std::vector<BodyCase>{
        {"Plain", R"({"error":"busy"})", "busy"},
        {"TrimmedAtBothEnds", R"({"error":"  word  "})", "word"},
        {"TrailingWhiteSpaceAfterJson", "{\"error\":\"x\"} \r\n\t", "x"},
        {"OtherMembersIgnored", R"({"code":7,"error":"x","more":[1,2]})", "x"},
        {"ControlCharactersDropped", R"({"error":"a\u0007b\nc\u0085d\u009f"})", "abcd"},
        {"OnlyControlCharacters", R"({"error":"\u0001\t\n"})", std::nullopt},
        {"EmptyText", R"({"error":""})", std::nullopt},
        {"OnlyIdeographicSpace", "{\"error\":\"\u3000 \"}", std::nullopt},
        {"ChineseKept", R"({"error":"字體已停用"})", "字體已停用"},
        {"Number", R"({"error":5})", std::nullopt},
        {"Null", R"({"error":null})", std::nullopt},
        {"Array", R"({"error":["x"]})", std::nullopt},
        {"NestedObject", R"({"error":{"error":"x"}})", std::nullopt},
        {"NoMember", R"({"message":"x"})", std::nullopt},
        {"TopLevelArray", R"([{"error":"x"}])", std::nullopt},
        {"TopLevelString", R"("error")", std::nullopt},
        {"Html", "<html><body>409</body></html>", std::nullopt},
        {"TrailingGarbage", R"({"error":"x"}x)", std::nullopt},
        {"TwoValues", R"({"error":"x"}{})", std::nullopt},
        {"Truncated", R"({"error":"x")", std::nullopt},
        {"Empty", "", std::nullopt},
        {"InvalidUtf8", "{\"error\":\"\xff\"}", std::nullopt},
        {"CutTo200Characters", "{\"error\":\"" + repeat("字", 300) + "\"}", repeat("字", 200)},
        // Controls go first, then the cut, then the trim: 5 bells do not use up the 200.
        {"CutAfterControlsDropped",
         "{\"error\":\"" + repeat("\\u0007", 5) + repeat("a", 250) + "\"}", repeat("a", 200)},
        {"TrimAfterCut", "{\"error\":\"" + repeat("b", 199) + "  x\"}", repeat("b", 199)},
    }),
    vakr::testing::CaseName{});

struct StatusCase {
    std::uint16_t status;
    std::string_view without_text;
};

// Only 409 gets the conflict text; 429 and the whole range 500 to 599 get the transport text;
// every other status, 600, 499, 4xx, 3xx and 1xx included, gets the refusal text.
TEST(StatusMessageTest, MapsStatusClassesAndLetsTheServiceTextWin) {
    for (const StatusCase& c : std::vector<StatusCase>{{409, kConflictMessage},
                                                       {429, kTransportMessage},
                                                       {500, kTransportMessage},
                                                       {503, kTransportMessage},
                                                       {599, kTransportMessage},
                                                       {600, kRefusalMessage},
                                                       {499, kRefusalMessage},
                                                       {400, kRefusalMessage},
                                                       {401, kRefusalMessage},
                                                       {403, kRefusalMessage},
                                                       {404, kRefusalMessage},
                                                       {302, kRefusalMessage},
                                                       {304, kRefusalMessage},
                                                       {100, kRefusalMessage}}) {
        ServiceError plain = status_message(c.status, std::nullopt);
        EXPECT_EQ(plain.message, c.without_text) << c.status;
        EXPECT_EQ(plain.kind, ServiceErrorKind::status) << c.status;
        EXPECT_EQ(plain.status, c.status);
        // The kind stays status even when the message equals kTransportMessage, so callers must
        // ask is_transport rather than compare messages.
        EXPECT_FALSE(plain.is_transport()) << c.status;
        // Any service text replaces the status message, also for 409 and the transport statuses.
        EXPECT_EQ(status_message(c.status, "服務維護中").message, "服務維護中") << c.status;
    }
}

TEST(StatusMessageTest, FixedTextsKeepTheirKind) {
    ServiceError unreadable = service_error("服務回應格式無效");
    EXPECT_EQ(unreadable.message, "服務回應格式無效");
    EXPECT_FALSE(unreadable.is_transport());
    ServiceError transport = transport_error();
    EXPECT_EQ(transport.message, kTransportMessage);
    EXPECT_TRUE(transport.is_transport());
}

}  // namespace
}  // namespace vakr::backend
