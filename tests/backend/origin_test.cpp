/*
 * Tests the rule that decides whether a configured backend address may be used. The rule checks
 * its tests in a fixed order: the mode must be exactly "api", the address must parse, it must be
 * bare (no path beyond one "/", no query, fragment or user info), and it must match the built-in
 * origin as text. The first test that fails decides the error. The cases are built from
 * `builtin_origin()` so that they follow it. `ApiClient::create` applies the same rule before
 * building its HTTP client, and the URL helpers join paths to the origin.
 */
#include "backend/origin.h"

#include <gtest/gtest.h>

#include <ostream>

#include "backend/api_client.h"
#include "support/case_names.h"

namespace vakr::backend {
namespace {

struct OriginCase {
    const char* name;
    std::string mode;
    std::string base_url;
    std::string_view expected;  // empty: accepted
};

// Appends `suffix` to the built-in origin, e.g. "/" or "?a=1".
std::string with(std::string_view suffix) {
    return builtin_origin() + std::string(suffix);
}

// The built-in origin with its scheme replaced.
std::string with_scheme(std::string_view scheme) {
    return std::string(scheme) + builtin_origin().substr(builtin_origin().find(':'));
}

std::string upper_host() {
    std::string text = builtin_origin();
    for (std::size_t i = std::string("https://").size(); i < text.size(); ++i) {
        if (text[i] >= 'a' && text[i] <= 'z')
            text[i] = static_cast<char>(text[i] - 'a' + 'A');
    }
    return text;
}

void PrintTo(const OriginCase& c, std::ostream* out) {
    *out << c.name;
}

class OriginRuleTest : public ::testing::TestWithParam<OriginCase> {};

// An empty `expected` means the address must be accepted.
TEST_P(OriginRuleTest, AppliesTheTestsInOrder) {
    const OriginCase& c = GetParam();
    Status result = validate_origin(Config{c.mode, c.base_url});
    if (c.expected.empty()) {
        EXPECT_TRUE(result.has_value()) << c.base_url << ": " << result.error();
    } else {
        ASSERT_FALSE(result.has_value()) << c.base_url;
        EXPECT_EQ(result.error(), c.expected) << c.base_url;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Backend, OriginRuleTest,
    ::testing::ValuesIn(std::vector<OriginCase>{
        {"Bare", "api", with(""), ""},
        {"TrailingSlash", "api", with("/"), ""},
        {"DoubleSlash", "api", with("//"), kOriginNotBare},
        {"EmptyQuery", "api", with("/?"), kOriginNotBare},
        {"Query", "api", with("?a=1"), kOriginNotBare},
        {"EmptyFragment", "api", with("/#"), kOriginNotBare},
        {"Fragment", "api", with("#top"), kOriginNotBare},
        {"Path", "api", with("/api"), kOriginNotBare},
        {"User", "api", "https://user@" + builtin_origin().substr(8), kOriginNotBare},
        {"Password", "api", "https://:pw@" + builtin_origin().substr(8), kOriginNotBare},
        // Plain http parses and is bare, so the origin test is what refuses it.
        {"PlainHttp", "api", with_scheme("http"), kOriginMismatch},
        {"DefaultPortWritten", "api", with(":443"), kOriginMismatch},
        {"UpperCaseHost", "api", upper_host(), kOriginMismatch},
        {"SurroundingSpaces", "api", " " + builtin_origin() + " ", kOriginMismatch},
        {"OtherHost", "api", "https://other.example", kOriginMismatch},
        {"Mailto", "api", "mailto:someone@example.com", kOriginNotBare},
        {"Empty", "api", "", kInvalidOrigin},
        {"NotAUrl", "api", "not a url", kInvalidOrigin},
        {"SchemeOnly", "api", "https://", kInvalidOrigin},
        // The mode is examined first: a broken address does not matter then.
        {"MockMode", "mock", with(""), kTestModeRefused},
        {"MockModeEmptyAddress", "mock", "", kTestModeRefused},
        {"UpperCaseMode", "API", with(""), kTestModeRefused},
        {"ModeWithSpace", "api ", with(""), kTestModeRefused},
    }),
    vakr::testing::CaseName{});

// The client keeps the origin as given, trailing slash included, and uses the product's timeouts
// and root certificates.
TEST(ApiClientTest, CreateRefusesWhatTheRuleRefusesAndKeepsTheTextAsTyped) {
    auto refused = ApiClient::create(Config{"mock", builtin_origin()});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), kTestModeRefused);

    auto client = ApiClient::create(Config{"api", with("/")});
    ASSERT_TRUE(client.has_value()) << client.error();
    EXPECT_EQ(client->mode, "api");
    EXPECT_EQ(client->origin, with("/"));
    ASSERT_NE(client->http, nullptr);
    // 3 s to connect, 8 s for a whole request, and the built-in roots.
    EXPECT_EQ(client->http->options().connect_timeout, std::chrono::seconds(3));
    EXPECT_EQ(client->http->options().request_timeout, std::chrono::seconds(8));
    EXPECT_NE(client->http->options().trusted_roots_pem.find("-----BEGIN CERTIFICATE-----"),
              std::string::npos);
}

// An empty bundle, a text with no certificate, and a PEM block with a broken body all give the
// same `kClientNotBuilt` text. With the mode "mock", the origin rule's error wins over any client
// failure.
TEST(ApiClientTest, AClientThatCannotBeBuiltGivesOneMessageWithoutItsCause) {
    for (const std::string& roots : {std::string(), std::string("not a certificate"),
                                     std::string("-----BEGIN CERTIFICATE-----\nAAAA\n"
                                                 "-----END CERTIFICATE-----\n")}) {
        HttpClientOptions options;
        options.trusted_roots_pem = roots;
        auto client = ApiClient::create(default_config(), options);
        ASSERT_FALSE(client.has_value()) << roots;
        EXPECT_EQ(client.error(), kClientNotBuilt) << roots;
    }
    // The origin rule comes first.
    auto refused = ApiClient::create(Config{"mock", builtin_origin()}, HttpClientOptions{});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), kTestModeRefused);
}

TEST(ApiClientTest, EndpointUrlsDropEveryTrailingSlashOfTheOrigin) {
    struct Case {
        std::string origin;
        std::string base;  // the origin without its trailing "/"s
    };
    for (const Case& c : std::vector<Case>{{"https://a.example", "https://a.example"},
                                           {"https://a.example/", "https://a.example"},
                                           {"https://a.example///", "https://a.example"},
                                           {"https://a.example:8443/", "https://a.example:8443"}}) {
        ApiClient client{"api", c.origin, nullptr};
        EXPECT_EQ(endpoint_url(client, "/v1/fonts"), c.base + "/api/desktop/v1/fonts");
        EXPECT_EQ(endpoint_url(client, "/v1/auth/token"), c.base + "/api/desktop/v1/auth/token");
        EXPECT_EQ(free_endpoint_url(client), c.base + "/api/free-desktop.php");
    }
    ApiClient accepted{"api", with("/"), nullptr};
    ApiClient plain{"api", with(""), nullptr};
    EXPECT_EQ(endpoint_url(accepted, "/v1/fonts"), endpoint_url(plain, "/v1/fonts"));
    EXPECT_EQ(free_endpoint_url(accepted), free_endpoint_url(plain));
}

}  // namespace
}  // namespace vakr::backend
