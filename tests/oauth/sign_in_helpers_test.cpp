/*
 * Tests the sign-in helpers: the PKCE challenge, random tokens, the authorize URL, the device
 * name, the browser launch gate and the text for each sign-in error. Helpers that reach outside
 * the process take their sources as callables. The tests therefore feed them fixed environment
 * maps, recording starters or failing starters in place of the real system. The device-name cases
 * run from one table, and each entry's label goes to SCOPED_TRACE so that a failure names its
 * case.
 */
#include "oauth/sign_in_helpers.h"
#include "platform/process.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "base/base64url.h"
#include "oauth/sign_in_error.h"

namespace vakr::oauth {
namespace {

// A fixed verifier must give exactly this challenge, which is 43 characters with no '=' padding,
// so any change in alphabet or padding breaks the match.
TEST(PkceChallenge, MatchesTheRfc7636Example) {
    EXPECT_EQ(pkce_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(RandomToken, IsTwoFreshVersion4Uuids) {
    std::set<std::string> seen;
    for (int i = 0; i < 16; ++i) {
        const auto token = random_token();
        ASSERT_TRUE(token.has_value()) << token.error();
        // 32 bytes are 256 bits, and at six bits per character that needs 43 characters when no
        // padding is added.
        ASSERT_EQ(token->size(), 43u);
        EXPECT_EQ(token->find_first_not_of(
                      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
                  std::string::npos)
            << *token;
        const auto bytes = base::base64url_decode(*token);
        ASSERT_TRUE(bytes.has_value());
        ASSERT_EQ(bytes->size(), 32u);
        // Each 16-byte half is checked as a UUID: the high nibble of byte 6 holds version 4, and
        // the top two bits of byte 8 are binary 10, which is 2.
        for (std::size_t half : {0u, 16u}) {
            EXPECT_EQ((*bytes)[half + 6] >> 4, 4) << "version nibble";
            EXPECT_EQ((*bytes)[half + 8] >> 6, 2) << "variant bits";
        }
        seen.insert(*token);
    }
    // Sixteen draws must give sixteen distinct tokens, so a token source that repeats fails here.
    EXPECT_EQ(seen.size(), 16u);
}

// The query is form-encoded. The redirect's ':' and '/' become %3A and %2F, the apostrophe becomes
// %27 and the space becomes '+', while '-', '_' and '.' pass unchanged. The client id and S256 are
// fixed values, not arguments.
TEST(AuthorizeUrl, HasTheNineParametersInOrder) {
    const auto url =
        build_authorize_url("https://fonts.vakr.example", "http://127.0.0.1:50123/callback",
                            "st-ate_1", "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM",
                            "0f8fad5b-d9cb-469f-a165-70867728950e", "Kim's PC", "windows");
    ASSERT_TRUE(url.has_value()) << url.error();
    EXPECT_EQ(*url,
              "https://fonts.vakr.example/desktop/authorize?response_type=code"
              "&client_id=vakr-font-manager"
              "&redirect_uri=http%3A%2F%2F127.0.0.1%3A50123%2Fcallback"
              "&state=st-ate_1"
              "&code_challenge=E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"
              "&code_challenge_method=S256"
              "&device_id=0f8fad5b-d9cb-469f-a165-70867728950e"
              "&device_name=Kim%27s+PC"
              "&platform=windows");
}

// The origin's scheme and host come out lower-cased and the port 443 is dropped. Its path, query
// and fragment are replaced by /desktop/authorize, and a 70-character device name arrives as its
// first 60 characters.
TEST(AuthorizeUrl, ReplacesPathQueryAndFragmentAndCutsTheDeviceName) {
    const std::string long_name(70, 'n');
    const auto url = build_authorize_url("HTTPS://Fonts.Example:443/some/path/?x=1#frag", "r", "s",
                                         "c", "d", long_name, "windows");
    ASSERT_TRUE(url.has_value()) << url.error();
    EXPECT_TRUE(url->starts_with("https://fonts.example/desktop/authorize?response_type=code&"))
        << *url;
    EXPECT_NE(url->find("&device_name=" + std::string(60, 'n') + "&platform=windows"),
              std::string::npos)
        << *url;
    EXPECT_EQ(url->find('#'), std::string::npos);
    EXPECT_EQ(url->find("x=1"), std::string::npos);
}

TEST(AuthorizeUrl, RefusesAnOriginThatIsNoUrl) {
    // An empty string, a missing scheme, a scheme with no host and a space in the host all give
    // the same error text.
    for (const char* origin : {"", "fonts.vakr.example", "https://", "https://exa mple.com"}) {
        const auto url = build_authorize_url(origin, "r", "s", "c", "d", "n", "windows");
        ASSERT_FALSE(url.has_value()) << origin;
        EXPECT_EQ(url.error(), "API 位址無效");
    }
}

// One device-name case: its label, the variables the environment lookup sees, what the hostname
// callable returns (empty means it gave nothing) and the expected name.
struct NameCase {
    const char* name;
    std::map<std::string, std::string> environment;
    std::optional<std::string> hostname;
    std::string expected;
};

TEST(HostDeviceName, FollowsTheSourcesAndCleansTheName) {
    // Sixty three-byte characters: the cut counts characters, not bytes, so all 180 bytes must
    // stay.
    const std::string chinese60 = [] {
        std::string s;
        for (int i = 0; i < 60; ++i)
            s += "字";
        return s;
    }();
    // The first non-blank, valid UTF-8 value among COMPUTERNAME, HOSTNAME and HOST is chosen
    // before cleaning. The control-only case shows this: "\x01\x02" wins over HOST "x", then
    // cleans to nothing and leaves the fallback "VAKR windows".
    const NameCase cases[] = {
        {"blank first variable is skipped, bell dropped",
         {{"COMPUTERNAME", "   "}, {"HOSTNAME", "work\astation"}},
         "ignored",
         "workstation"},
        {"COMPUTERNAME comes first",
         {{"COMPUTERNAME", "alpha"}, {"HOSTNAME", "beta"}},
         {},
         "alpha"},
        {"HOST when the others are empty",
         {{"COMPUTERNAME", ""}, {"HOSTNAME", "\t\n"}, {"HOST", "gamma"}},
         {},
         "gamma"},
        {"invalid UTF-8 is skipped",
         {{"COMPUTERNAME", "bad\xff"}, {"HOSTNAME", "delta"}},
         {},
         "delta"},
        {"the value is trimmed after its choice",
         {{"HOST", "  padded name \t"}},
         {},
         "padded name"},
        {"Unicode white space is trimmed", {{"HOST", "\xC2\xA0name\xE3\x80\x80"}}, {}, "name"},
        {"only control characters leave the fallback",
         {{"COMPUTERNAME", "\x01\x02"}, {"HOST", "x"}},
         {},
         "VAKR windows"},
        {"seventy characters are cut to sixty",
         {{"HOST", std::string(70, 'a')}},
         {},
         std::string(60, 'a')},
        {"sixty Chinese characters stay whole", {{"HOST", chinese60}}, {}, chinese60},
        {"sixty-one Chinese characters lose one", {{"HOST", chinese60 + "尾"}}, {}, chinese60},
        {"the hostname program when no variable names one", {}, "box-7\n", "box-7"},
        {"hostname output that is not UTF-8", {}, "box\xfe\n", "VAKR windows"},
        {"nothing at all", {}, std::nullopt, "VAKR windows"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceNameSources sources;
        sources.environment = [&](const char* name) -> std::optional<std::string> {
            auto it = c.environment.find(name);
            if (it == c.environment.end())
                return std::nullopt;
            return it->second;
        };
        // The flag records whether the hostname callable was asked; in the first case its
        // "ignored" output would otherwise reach the result.
        bool ran = false;
        sources.hostname = [&]() -> std::optional<std::string> {
            ran = true;
            return c.hostname;
        };
        EXPECT_EQ(host_device_name(sources), c.expected);
        // The program runs only when no variable gave a source text.
        EXPECT_EQ(ran, c.environment.empty());
    }
}

TEST(OpenInBrowser, HandsOnOnlyServiceAndLoopbackAddresses) {
    const struct {
        const char* address;
        bool accepted;
    } cases[] = {
        {"https://fonts.vakr.example/desktop/authorize?x=1", true},
        {"http://127.0.0.1:5555/callback", true},
        {"HTTPS://fonts.vakr.example/", false},
        {"http://fonts.vakr.example/", false},
        {"http://localhost:5555/", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {" https://leading.space/", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        std::vector<std::pair<std::string, std::vector<std::string>>> started;
        // The starter records instead of launching, so the test sees the exact program and
        // arguments that open_in_browser built.
        const ProgramStarter record = [&](const std::string& program,
                                          const std::vector<std::string>& arguments) -> Status {
            started.emplace_back(program, arguments);
            return ok();
        };
        EXPECT_EQ(open_in_browser(c.address, record), c.accepted);
        if (c.accepted) {
            ASSERT_EQ(started.size(), 1u);
            // The launcher is the platform's (its own tests check it); the address is untouched.
            const platform::CommandLine launcher = platform::browser_launch_command(c.address);
            EXPECT_EQ(started[0].first, launcher.program);
            EXPECT_EQ(started[0].second, launcher.arguments);
            EXPECT_EQ(started[0].second.back(), c.address);
        } else {
            EXPECT_TRUE(started.empty());
        }
    }
}

// The address is one that would be accepted, so the false result comes from the starter's failure
// alone.
TEST(OpenInBrowser, ReportsALauncherThatDidNotStart) {
    const ProgramStarter refuse = [](const std::string&,
                                     const std::vector<std::string>&) -> Status {
        return fail("No such file or directory (os error 2)");
    };
    EXPECT_FALSE(open_in_browser("https://fonts.vakr.example/", refuse));
}

// Failed puts its detail after the colon, so an empty detail leaves the text ending at the colon.
TEST(LoginErrorDisplay, GivesEachErrorItsText) {
    using Kind = SignInError::Kind;
    const std::pair<SignInError, std::string> cases[] = {
        {{Kind::BrowserDenied, ""}, "已在瀏覽器取消登入"},
        {{Kind::Cancelled, ""}, "已取消登入"},
        {{Kind::Timeout, ""}, "登入逾時（5 分鐘），請重新登入"},
        {{Kind::Failed, "server_error"}, "登入失敗：server_error"},
        {{Kind::Failed, ""}, "登入失敗："},
        {{Kind::ReceiverFailed, ""}, "無法啟動本機登入接收器"},
    };
    for (const auto& [error, text] : cases)
        EXPECT_EQ(login_error_display(error), text);
}

}  // namespace
}  // namespace vakr::oauth
