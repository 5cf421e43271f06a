// The six desktop requests and the browser sign-in, sent over real HTTPS to the dev service the
// way the program sends them.

#include <gtest/gtest.h>

#include "backend/api_client.h"
#include "backend/send_limited.h"
#include "backend/trusted_roots.h"
#include "base/base64url.h"
#include "base/form_urlencoded.h"
#include "base/json_read.h"
#include "base/sha256.h"
#include "support/dev_service.h"

namespace vakr::backend {
namespace {

using devservice::AuthorizeMode;
using devservice::Fault;
using devservice::Reply;
using devservice::Route;

// Catches the status line and headers of an answer that send_limited would refuse (a redirect).
class HeadSink final : public ResponseSink {
  public:
    // Returning true from both callbacks keeps the transfer going, so any status is recorded,
    // including a 302 that send_limited would turn into an error, and the Location header stays
    // readable.
    bool on_head(std::uint16_t code, const HttpHeaders& got) override {
        status = code;
        headers = got;
        return true;
    }
    // Pieces are appended in arrival order, so once perform returns, body holds the whole page,
    // such as the sign-in form searched for "<form".
    bool on_body(std::string_view piece) override {
        body.append(piece);
        return true;
    }
    // Stays 0 if on_head is never called, so a request that got no answer cannot be mistaken for a
    // real status.
    std::uint16_t status = 0;
    HttpHeaders headers;
    std::string body;
};

// Parses the text and returns the named member only when the top level is an object and that
// member is a string. Otherwise it returns one of the two angle-bracket markers, so a failed
// lookup shows plainly in an assertion message instead of as an empty string.
std::string member(const std::string& json_text, std::string_view name) {
    auto value = base::parse_json(json_text);
    if (!value || !value->is_object())
        return "<not an object>";
    const base::JsonValue* found = value->find(name);
    return found != nullptr && found->is_string() ? found->as_string() : "<missing>";
}

// Form-decodes everything after the first '?' and returns the first field with a matching name.
// For "…/callback?code=abc&state=s1" and name "state", it returns "s1". Values come back decoded,
// which is why a state sent as "state+/=1" can be compared as raw text.
std::string query_value(const std::string& url, std::string_view name) {
    auto mark = url.find('?');
    if (mark == std::string::npos)
        return "<no query>";
    for (const auto& field : base::form_urldecode(url.substr(mark + 1))) {
        if (field.name == name)
            return field.value;
    }
    return "<missing>";
}

class ServiceApiTest : public testing::DevServiceTest {
  protected:
    // The client trusts the dev roots, so HTTPS to the local service verifies. The base URL ends
    // in "/" for endpoint_url to build on. The seeded account's email, password and id are the
    // values the sign-in tests expect back.
    void SetUp() override {
        DevServiceTest::SetUp();
        HttpClientOptions options;
        options.trusted_roots_pem = std::string(trusted_roots_pem());
        auto http = HttpClient::create(options);
        // A fatal failure here stops SetUp before client_ is assigned, and gtest then skips the
        // test body.
        ASSERT_TRUE(http.has_value());
        client_ = ApiClient{"api", origin() + "/", *http};
        service().add_account({"mei@example.com", "secret pw", "acct-42"});
    }
    void TearDown() override {
        // Releases the client's HTTP handle before the base fixture's own tear-down runs.
        client_.http.reset();
        DevServiceTest::TearDown();
    }

    // Builds the browser sign-in address with the nine fields the desktop sends. form_urlencode
    // escapes each value, so a state with '+', '/' or '=' and the non-ASCII device name arrive
    // intact. The redirect given here must be repeated in the later exchange.
    std::string authorize_url(std::string_view challenge, std::string_view state,
                              std::string_view redirect = "http://127.0.0.1:50123/callback") {
        const base::FormField fields[] = {{"response_type", "code"},
                                          {"client_id", "vakr-font-manager"},
                                          {"redirect_uri", std::string(redirect)},
                                          {"state", std::string(state)},
                                          {"code_challenge", std::string(challenge)},
                                          {"code_challenge_method", "S256"},
                                          {"device_id", "3f0c2a9e-8d51-4b8e-9a57-0d6c1e2b7f44"},
                                          {"device_name", "Mei 的電腦"},
                                          {"platform", "windows"}};
        return origin() + "/desktop/authorize?" + base::form_urlencode(fields);
    }

    // Performs a plain GET and returns the sink without checking anything, so callers test the
    // status themselves. Calling perform directly instead of send_limited lets a redirect answer
    // be seen.
    HeadSink browse(const std::string& url) {
        HeadSink sink;
        client_.http->perform(HttpRequest{.url = url}, sink);
        return sink;
    }

    // code, verifier and redirect are spliced into the JSON text unescaped, so they must contain
    // no quote or backslash characters. The base64url codes and URLs used in these tests meet
    // that.
    std::expected<LimitedResponse, ServiceError> exchange(std::string code, std::string verifier,
                                                          std::string redirect) {
        std::string body = R"({"appVersion":"0.2.0-beta.5","code":")" + code +
                           R"(","codeVerifier":")" + verifier +
                           R"(","deviceId":"3f0c2a9e-8d51-4b8e-9a57-0d6c1e2b7f44",)"
                           R"("deviceName":"Mei 的電腦","grantType":"authorization_code",)"
                           R"("platform":"windows","redirectUri":")" +
                           redirect + R"("})";
        // A non-success answer comes back as ServiceError carrying the HTTP status, which is what
        // the 400 and 401 checks read. The body is capped at kJsonLimit.
        return send_limited(
            LimitedRequest{client_.http,
                           HttpRequest{.method = "POST",
                                       .url = endpoint_url(client_, "/v1/auth/token"),
                                       .headers = {{"Content-Type", "application/json"}},
                                       .body = body},
                           kJsonLimit});
    }

    // A signed-in account's token, through the whole browser sign-in.
    std::string sign_in() {
        // The same verifier as the PKCE test, so its challenge is already checked there.
        const std::string verifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
        // In approve mode the service signs in the named account without a form, so the authorize
        // GET answers straight away with a redirect carrying a code.
        service().set_authorize_mode({AuthorizeMode::Kind::approve, "mei@example.com", ""});
        HeadSink page = browse(authorize_url(base::base64url_encode(base::sha256(verifier)), "s1"));
        // A missing Location yields an empty string. query_value then gives "<no query>", the
        // exchange fails, and the EXPECT below reports why.
        std::string location(page.headers.find("Location").value_or(""));
        auto token =
            exchange(query_value(location, "code"), verifier, "http://127.0.0.1:50123/callback");
        // EXPECT is used because ASSERT cannot appear in a function that returns a value. On
        // failure an empty token is returned, and the caller's later requests fail visibly.
        EXPECT_TRUE(token.has_value()) << token.error().message;
        return token ? member(token->body, "accessToken") : std::string();
    }

    // The Authorization header is added only for a non-empty token, so get(url) exercises the
    // signed-out path. The limit defaults to the JSON cap, and font downloads pass kFontLimit.
    std::expected<LimitedResponse, ServiceError> get(std::string url, std::string token = "",
                                                     std::vector<HttpHeader> extra = {},
                                                     std::uint64_t limit = kJsonLimit) {
        HttpRequest request{.url = std::move(url), .headers = std::move(extra)};
        if (!token.empty())
            request.headers.push_back({"Authorization", bearer(token)});
        return send_limited(LimitedRequest{client_.http, std::move(request), limit});
    }

    ApiClient client_;
};

TEST_F(ServiceApiTest, BrowserSignInWithPkceYieldsTheAccount) {
    const std::string verifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
    // RFC 7636, appendix B.
    const std::string challenge = base::base64url_encode(base::sha256(verifier));
    // Checks the hashing and encoding on their own first, so a mismatch here is not misread as a
    // service fault later.
    ASSERT_EQ(challenge, "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    service().set_authorize_mode({AuthorizeMode::Kind::approve, "mei@example.com", ""});

    // The state deliberately contains characters that form encoding must escape. The check below
    // proves they come back unchanged in the redirect.
    HeadSink page = browse(authorize_url(challenge, "state+/=1"));
    ASSERT_EQ(page.status, 302);
    std::string location(page.headers.find("Location").value_or(""));
    EXPECT_TRUE(location.starts_with("http://127.0.0.1:50123/callback?code=")) << location;
    EXPECT_EQ(query_value(location, "state"), "state+/=1");
    const std::string code = query_value(location, "code");

    // Appending "x" gives an unknown code. Because it is tried first, the real code is still
    // unused for the next exchange.
    auto wrong = exchange(code + "x", verifier, "http://127.0.0.1:50123/callback");
    ASSERT_FALSE(wrong.has_value());
    EXPECT_EQ(wrong.error().status, 400);

    auto answer = exchange(code, verifier, "http://127.0.0.1:50123/callback");
    ASSERT_TRUE(answer.has_value()) << answer.error().message;
    EXPECT_EQ(member(answer->body, "email"), "mei@example.com");
    EXPECT_EQ(member(answer->body, "accountId"), "acct-42");
    EXPECT_TRUE(service().token_active(member(answer->body, "accessToken")));

    // A code serves one exchange.
    auto again = exchange(code, verifier, "http://127.0.0.1:50123/callback");
    // This reuses the code consumed by the successful exchange above, and the service answers with
    // its fixed message for an invalid or used code.
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().message, "授權碼無效或已使用");
}

// Each case breaks exactly one thing. The first uses a different 43-character verifier, and the
// second changes the callback port from 50123 to 50124. Each pass fetches a fresh code, so the 400
// cannot come from reuse.
TEST_F(ServiceApiTest, TokenExchangeChecksVerifierAndRedirectUri) {
    const std::string verifier(43, 'v');
    const std::string challenge = base::base64url_encode(base::sha256(verifier));
    service().set_authorize_mode({AuthorizeMode::Kind::approve, "mei@example.com", ""});
    struct Case {
        std::string verifier;
        std::string redirect;
    };
    for (const Case& c : {Case{std::string(43, 'w'), "http://127.0.0.1:50123/callback"},
                          Case{verifier, "http://127.0.0.1:50124/callback"}}) {
        std::string location(
            browse(authorize_url(challenge, "s")).headers.find("Location").value_or(""));
        auto answer = exchange(query_value(location, "code"), c.verifier, c.redirect);
        ASSERT_FALSE(answer.has_value()) << c.verifier << " " << c.redirect;
        EXPECT_EQ(answer.error().status, 400);
        EXPECT_FALSE(answer.error().message.empty());
    }
}

TEST_F(ServiceApiTest, AuthorizePageRefusesOrRedirectsAsTold) {
    const std::string challenge = base::base64url_encode(base::sha256(std::string(43, 'v')));
    // Deny and error modes both redirect to the callback with an error field, and deny also echoes
    // the state.
    service().set_authorize_mode({AuthorizeMode::Kind::deny, "", ""});
    std::string denied(
        browse(authorize_url(challenge, "s2")).headers.find("Location").value_or(""));
    EXPECT_EQ(query_value(denied, "error"), "access_denied");
    EXPECT_EQ(query_value(denied, "state"), "s2");

    service().set_authorize_mode({AuthorizeMode::Kind::error, "", "server_error"});
    std::string failed(
        browse(authorize_url(challenge, "s3")).headers.find("Location").value_or(""));
    EXPECT_EQ(query_value(failed, "error"), "server_error");

    // A malformed request is answered on the page itself, never sent to the redirect address.
    for (const std::string& bad : {authorize_url("short", "s"), authorize_url(challenge, ""),
                                   authorize_url(challenge, "s", "http://evil.example/callback"),
                                   origin() + "/desktop/authorize?response_type=code"}) {
        // The four requests are a five-character challenge, an empty state, a redirect outside the
        // loopback callback, and a query with only response_type. Each must get 400 and no
        // Location.
        HeadSink page = browse(bad);
        EXPECT_EQ(page.status, 400) << bad;
        EXPECT_FALSE(page.headers.find("Location").has_value()) << bad;
    }
}

TEST_F(ServiceApiTest, SignInFormChecksThePassword) {
    // With a default-constructed mode the GET returns the HTML form instead of redirecting, so the
    // password check goes through the page.
    service().set_authorize_mode({});
    const std::string verifier(50, 'q');
    const std::string url = authorize_url(base::base64url_encode(base::sha256(verifier)), "s4");
    HeadSink form = browse(url);
    EXPECT_EQ(form.status, 200);
    EXPECT_NE(form.body.find("<form"), std::string::npos);

    // Posts the form back to the same authorize URL, so the query fields, including the challenge,
    // stay in force.
    auto post = [&](std::string password) {
        const base::FormField fields[] = {
            {"email", "mei@example.com"}, {"password", std::move(password)}, {"action", "login"}};
        HeadSink sink;
        client_.http->perform(
            HttpRequest{.method = "POST",
                        .url = url,
                        .headers = {{"Content-Type", "application/x-www-form-urlencoded"}},
                        .body = base::form_urlencode(fields)},
            sink);
        return sink;
    };
    // A wrong password re-shows the page with 200 and no redirect.
    EXPECT_EQ(post("wrong").status, 200);
    HeadSink signed_in = post("secret pw");
    ASSERT_EQ(signed_in.status, 302);
    std::string location(signed_in.headers.find("Location").value_or(""));
    // A code obtained through the form can be exchanged just like one from approve mode, using the
    // 50-character verifier whose challenge is in url.
    EXPECT_TRUE(
        exchange(query_value(location, "code"), verifier, "http://127.0.0.1:50123/callback"));
}

TEST_F(ServiceApiTest, CatalogueNeedsAnActiveToken) {
    service().set_catalogue_json(R"([{"id":"mk-1","name":"墨"}])");
    std::string token = sign_in();
    auto catalogue = get(endpoint_url(client_, "/v1/fonts"), token);
    ASSERT_TRUE(catalogue.has_value()) << catalogue.error().message;
    EXPECT_EQ(catalogue->body, R"([{"id":"mk-1","name":"墨"}])");

    // The empty token sends no Authorization header at all, while "tok_unknown" sends one the
    // service does not know. Both must give 401.
    for (const std::string& bad : {std::string(), std::string("tok_unknown")}) {
        auto refused = get(endpoint_url(client_, "/v1/fonts"), bad);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().status, 401);
    }
}

TEST_F(ServiceApiTest, LogoutRevokesTheToken) {
    std::string token = sign_in();
    HttpRequest logout{.method = "POST",
                       .url = endpoint_url(client_, "/v1/auth/logout"),
                       .headers = {{"Authorization", bearer(token)}}};
    // send_unread sends the request without keeping a body. Afterwards the token must be inactive
    // at the service and refused with 401, and exactly one logout request must have been recorded.
    EXPECT_TRUE(send_unread(*client_.http, logout));
    EXPECT_FALSE(service().token_active(token));
    auto after = get(endpoint_url(client_, "/v1/fonts"), token);
    ASSERT_FALSE(after.has_value());
    EXPECT_EQ(after.error().status, 401);
    EXPECT_EQ(service().count(Route::logout), 1u);
}

TEST_F(ServiceApiTest, FontFileCarriesItsDigestAndNeedsTheDeviceHeader) {
    // The (pointer, 4) constructor keeps the embedded zero bytes, which a plain string literal
    // would cut off at the first NUL.
    const std::string bytes = std::string("\0\1\0\0", 4) + std::string(5000, 'f');
    service().set_catalogue_json(R"([{"id":"mk-1"}])");
    service().put_font("mk-1", bytes);
    std::string token = sign_in();
    const std::string url = endpoint_url(client_, "/v1/fonts/mk-1/file");
    const std::vector<HttpHeader> device = {{"X-VAKR-Device", "3f0c2a9e"}};

    auto file = get(url, token, device, kFontLimit);
    ASSERT_TRUE(file.has_value()) << file.error().message;
    EXPECT_EQ(file->body, bytes);
    EXPECT_EQ(file->headers.find("X-Font-SHA256"), base::sha256_hex(bytes));
    // The recorded request's headers are looked up in lowercase, so this matches whatever case the
    // client sent.
    EXPECT_EQ(service().requests().back().headers.find("x-vakr-device")->second, "3f0c2a9e");

    // Leaving out the device header gives 400, and an id with no stored file gives 404.
    EXPECT_EQ(get(url, token, {}, kFontLimit).error().status, 400);
    EXPECT_EQ(
        get(endpoint_url(client_, "/v1/fonts/mk-2/file"), token, device, kFontLimit).error().status,
        404);

    // Each fault is set for a single reply. The wrong digest is still 64 characters, so only
    // comparing it with the body can expose it.
    service().set_reply(Route::font_file, Reply{.fault = Fault::sha_wrong, .times = 1});
    auto wrong = get(url, token, device, kFontLimit);
    ASSERT_TRUE(wrong.has_value());
    EXPECT_EQ(wrong->headers.find("X-Font-SHA256")->size(), 64u);
    EXPECT_NE(wrong->headers.find("X-Font-SHA256"), base::sha256_hex(bytes));

    service().set_reply(Route::font_file, Reply{.fault = Fault::sha_missing, .times = 1});
    auto missing = get(url, token, device, kFontLimit);
    ASSERT_TRUE(missing.has_value());
    EXPECT_FALSE(missing->headers.find("X-Font-SHA256").has_value());
}

TEST_F(ServiceApiTest, FontFileAtExactlyThirtyTwoMebibytes) {
    service().set_catalogue_json(R"([{"id":"big"}])");
    // A body of exactly kFontLimit bytes must pass. Storing one more byte under the same id
    // replaces it, and the download must then fail with kTooLargeMessage.
    service().put_font("big", std::string(kFontLimit, 'b'));
    std::string token = sign_in();
    const std::vector<HttpHeader> device = {{"X-VAKR-Device", "d"}};
    auto exact = get(endpoint_url(client_, "/v1/fonts/big/file"), token, device, kFontLimit);
    ASSERT_TRUE(exact.has_value()) << exact.error().message;
    EXPECT_EQ(exact->body.size(), kFontLimit);

    service().put_font("big", std::string(kFontLimit + 1, 'b'));
    auto over = get(endpoint_url(client_, "/v1/fonts/big/file"), token, device, kFontLimit);
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error().message, kTooLargeMessage);
}

TEST_F(ServiceApiTest, FreeListAndFreeFileNeedNoSignIn) {
    const std::string bytes(3000, 'z');
    const std::string digest = base::sha256_hex(bytes);
    service().put_font("free-zen", bytes);
    service().set_free_fonts_json(R"([{"id":"free-zen","sha256":")" + digest + R"("}])");

    // With no query, the free endpoint returns the list, and it must include the digest set above.
    auto list = get(free_endpoint_url(client_));
    ASSERT_TRUE(list.has_value()) << list.error().message;
    EXPECT_NE(list->body.find(digest), std::string::npos);

    auto file_url = [&](std::string_view sha) {
        const base::FormField query[] = {{"font", "free-zen"}, {"sha256", std::string(sha)}};
        return free_endpoint_url(client_) + "?" + base::form_urlencode(query);
    };
    // No token is passed, and the recorded request is checked for the absence of an Authorization
    // header.
    auto file = get(file_url(digest), "", {}, kFontLimit);
    ASSERT_TRUE(file.has_value()) << file.error().message;
    EXPECT_EQ(file->body, bytes);
    EXPECT_EQ(service().requests().back().headers.count("authorization"), 0u);

    // A 64-character digest that differs from the stored font's is answered with 409 and the
    // service's fixed message for an updated font.
    auto stale = get(file_url(std::string(64, '0')), "", {}, kFontLimit);
    ASSERT_FALSE(stale.has_value());
    EXPECT_EQ(stale.error().status, 409);
    EXPECT_EQ(stale.error().message, "字體版本已更新");
}

TEST(DevServiceFixturesTest, ReadsTheFixtureFolderAndFillsInFreeFontDigests) {
    testing::RunningDevService running([](const std::filesystem::path& dir) {
        std::filesystem::create_directories(dir / "fonts");
        testing::write_file(dir / "fonts" / "free-a.ttf", "abc");
        testing::write_file(dir / "free-fonts.json", R"([{"id":"free-a"},{"id":"free-b"}])");
        std::filesystem::create_directories(dir / "elsewhere");
        testing::write_file(dir / "elsewhere" / "b.bin", "bbbb");
        testing::write_file(dir / "font-files.json", R"({"free-b":"elsewhere/b.bin"})");
        testing::write_file(dir / "tokens.json", R"([{"accessToken":"t1","email":"a@b"}])");
        testing::write_file(dir / "catalogue.json", R"([{"id":"c"}])");
    });
    HttpClientOptions options;
    options.trusted_roots_pem = std::string(trusted_roots_pem());
    auto http = *HttpClient::create(options);
    // No limit is given, so the LimitedRequest default applies.
    auto list = send_limited(
        LimitedRequest{http, HttpRequest{.url = running.origin() + "/api/free-desktop.php"}});
    ASSERT_TRUE(list.has_value());
    EXPECT_NE(list->body.find(R"("sha256":")" + base::sha256_hex(std::string_view("abc"))),
              std::string::npos);
    // Three bytes come from "abc" and four from "bbbb".
    EXPECT_NE(list->body.find(R"("bytes":3)"), std::string::npos);
    EXPECT_NE(list->body.find(R"("bytes":4)"), std::string::npos);
    EXPECT_NE(list->body.find(base::sha256_hex(std::string_view("bbbb"))), std::string::npos);
    auto catalogue = send_limited(
        LimitedRequest{http, HttpRequest{.url = running.origin() + "/api/desktop/v1/fonts",
                                         .headers = {{"Authorization", "Bearer t1"}}}});
    ASSERT_TRUE(catalogue.has_value());
    EXPECT_EQ(catalogue->body, R"([{"id":"c"}])");
}

}  // namespace
}  // namespace vakr::backend
