// The browser sign-in end to end against the dev service: the authorize page, the loopback
// callback, the token exchange and the catalogue, over real HTTPS.

#include <gtest/gtest.h>

#include <algorithm>
#include <asio.hpp>
#include <functional>
#include <future>
#include <thread>

#include "backend/api_client.h"
#include "backend/http_client.h"
#include "backend/trusted_roots.h"
#include "base/clock.h"
#include "base/form_urlencoded.h"
#include "base/url.h"
#include "oauth/browser_sign_in.h"
#include "oauth/sign_in_helpers.h"
#include "platform/font_registry.h"
#include "service/service_state.h"
#include "support/dev_service.h"
#include "support/temp_dir.h"

namespace vakr::oauth {
namespace {

using namespace std::chrono_literals;
using devservice::AuthorizeMode;
using devservice::Reply;
using devservice::Route;

// The non-ASCII characters are sent unescaped, as expected_body below shows, inside the token
// request's deviceName.
constexpr std::string_view kDeviceName = "Kim 的 PC";

// Builds one catalogue entry with a fixed set of fields. The id is inserted without escaping, so
// it must not contain quotes.
std::string record(const std::string& id) {
    return R"({"id":")" + id + R"(","name":"Name )" + id +
           R"(","family":"Family","familyId":"fam","familyName":"Fam","styleName":"Regular",)"
           R"("category":"serif","description":"d","specimen":"s","demo":false})";
}

// Joins count records with commas. For example, catalogue_of(2) gives "[" + record("font-0") + ","
// + record("font-1") + "]".
std::string catalogue_of(std::size_t count) {
    std::string json = "[";
    for (std::size_t i = 0; i < count; ++i) {
        if (i)
            json += ",";
        json += record("font-" + std::to_string(i));
    }
    return json + "]";
}

// Returns the first field named `name` in the decoded query. Both an absent field and an
// unparsable address give an empty string.
std::string query_value(const std::string& address, std::string_view name) {
    auto url = base::Url::parse(address);
    if (!url || !url->query())
        return {};
    for (const auto& field : base::form_urldecode(*url->query())) {
        if (field.name == name)
            return field.value;
    }
    return {};
}

// No font is activated here; a registry that refuses everything keeps the real session
// untouched should one be tried.
class NoFontRegistry : public platform::FontRegistry {
  public:
    Status add_font_resource(const std::filesystem::path&) override { return fail("not here"); }
    Result<platform::RemoveOutcome> remove_font_resource(const std::filesystem::path&) override {
        return fail("not here");
    }
    void broadcast_font_change() override {}
};

// The browser: asks the service's authorize page where to go and follows that to the loopback
// receiver. Returns the receiver's status, or 0.
class LittleBrowser {
  public:
    // A constructor cannot return early, so a creation failure is recorded with EXPECT and http_
    // is left null.
    LittleBrowser() {
        backend::HttpClientOptions options;
        options.trusted_roots_pem = std::string(backend::trusted_roots_pem());
        auto client = backend::HttpClient::create(options);
        EXPECT_TRUE(client.has_value());
        if (client)
            http_ = *client;
    }

    // The Location of the authorize page's answer.
    std::string authorize(const std::string& address) {
        // Records the status and Location header. Returning true from both callbacks lets the
        // response be read to the end.
        struct Sink : backend::ResponseSink {
            std::uint16_t status = 0;
            std::string location;
            bool on_head(std::uint16_t s, const backend::HttpHeaders& headers) override {
                status = s;
                if (auto found = headers.find("Location"))
                    location = std::string(*found);
                return true;
            }
            bool on_body(std::string_view) override { return true; }
        } sink;
        // The return value of perform is not used; the status captured by the sink is what gets
        // checked.
        http_->perform({.method = "GET", .url = address}, sink);
        EXPECT_EQ(sink.status, 302);
        return sink.location;
    }

    int follow(const std::string& location) {
        auto url = base::Url::parse(location);
        // The loopback receiver's port must be written out in the address, otherwise there is
        // nowhere to connect.
        if (!url || !url->port_number())
            return 0;
        // Path plus search keeps the query string, which is what the receiver reads the callback
        // parameters from.
        const std::string target = url->pathname() + url->search();
        asio::io_context io;
        asio::ip::tcp::socket socket(io);
        asio::error_code error;
        socket.connect({asio::ip::address_v4::loopback(), *url->port_number()}, error);
        if (error)
            return 0;
        const std::string request =
            "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/html\r\n\r\n";
        asio::write(socket, asio::buffer(request), error);
        // The receiver answers and closes: read until then.
        std::string answer;
        // Reading runs until the receiver closes. The resulting end-of-stream error is expected
        // and is not checked.
        asio::read(socket, asio::dynamic_buffer(answer), error);
        last_page_ = answer;
        if (answer.size() < 12)
            return 0;
        // The three status digits sit at offsets 9 to 11 of "HTTP/1.1 200 OK", so substr(9, 3)
        // gives "200" there. Answers shorter than 12 bytes were rejected just above.
        return std::stoi(answer.substr(9, 3));
    }

    const std::string& last_page() const { return last_page_; }

  private:
    std::shared_ptr<backend::HttpClient> http_;
    std::string last_page_;
};

class BrowserSignInAgainstService : public testing::DevServiceTest {
  protected:
    void SetUp() override {
        DevServiceTest::SetUp();
        clock_ = std::make_shared<base::ManualClock>();
        service::ServiceEnvironment environment;
        environment.registry = std::make_shared<NoFontRegistry>();
        environment.clock = clock_;
        // Each call builds a new HTTPS client against the captured origin. A failure to create it
        // is passed up as the call's error.
        environment.make_client = [origin = origin()]() -> Result<backend::ApiClient> {
            backend::HttpClientOptions options;
            options.trusted_roots_pem = std::string(backend::trusted_roots_pem());
            auto http = backend::HttpClient::create(options);
            if (!http)
                return fail(http.error());
            return backend::ApiClient{"api", origin, std::move(*http)};
        };
        auto built = service::new_service_state(folder_.path(), std::move(environment));
        ASSERT_TRUE(built.has_value()) << built.error();
        // The state is shared with the attempt thread, which runs browser_sign_in, through a
        // FifoMutex wrapper.
        state_ = std::make_shared<base::FifoMutex<service::ServiceState>>(std::move(*built));
        service().set_catalogue_json(catalogue_of(2));
        service().set_authorize_mode({AuthorizeMode::Kind::approve, "kim@example.com", ""});
    }

    // Starts an attempt and returns its future; `address` receives the authorize address.
    std::future<Result<service::Snapshot>> start(std::promise<std::string>& address) {
        SignInOptions options;
        options.wait = 20s;
        options.device_name = [] { return std::string(kDeviceName); };
        // Instead of launching a browser, the address is handed to the test through the promise.
        // The promise is captured by reference, so it must outlive the call to open_browser.
        options.open_browser = [&address](const std::string& url) {
            address.set_value(url);
            return true;
        };
        // The lambda copies state_ (a shared pointer) and the options, so the attempt keeps its
        // own references while running on another thread.
        return std::async(std::launch::async,
                          [state = state_, options] { return browser_sign_in(state, options); });
    }

    std::shared_ptr<base::ManualClock> clock_;
    testing::TempDir folder_;
    SharedState state_;
};

TEST_F(BrowserSignInAgainstService, SignsInAndFetchesTheCatalogue) {
    {
        auto guard = state_->lock();
        // Starting with a notice and offline lets the checks at the end confirm that a successful
        // sign-in clears both.
        guard->notice = "an old notice";
        guard->online = false;
    }
    std::promise<std::string> opened;
    auto attempt = start(opened);
    auto address_future = opened.get_future();
    ASSERT_EQ(address_future.wait_for(10s), std::future_status::ready);
    const std::string address = address_future.get();
    ASSERT_TRUE(address.starts_with(origin() + "/desktop/authorize?response_type=code&"))
        << address;

    LittleBrowser browser;
    const std::string location = browser.authorize(address);
    ASSERT_FALSE(location.empty());
    EXPECT_EQ(browser.follow(location), 200);
    EXPECT_NE(browser.last_page().find("<p>登入完成，可以返回 VAKR Font Manager。</p>"),
              std::string::npos);

    ASSERT_EQ(attempt.wait_for(20s), std::future_status::ready);
    const auto result = attempt.get();
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->email, "kim@example.com");
    ASSERT_EQ(result->fonts.size(), 2u);
    EXPECT_EQ(result->fonts[0].info.id, "font-0");
    EXPECT_EQ(result->fonts[1].info.id, "font-1");
    EXPECT_FALSE(result->notice.has_value());
    EXPECT_TRUE(result->online);

    {
        auto guard = state_->lock();
        ASSERT_TRUE(guard->session.has_value());
        EXPECT_TRUE(guard->session->access_token.starts_with("tok_"));
        EXPECT_TRUE(service().token_active(guard->session->access_token));
        EXPECT_FALSE(guard->pending_sign_in.has_value());
        // The manual clock never moves, so the next catalogue fetch must be due exactly 60 seconds
        // after sign-in.
        EXPECT_EQ(guard->catalogue_due, clock_->now() + 60s);
        // This is the fixture's first successful sign-in, so the generation counter reads 1.
        EXPECT_EQ(guard->sign_in_generation, 1u);
    }

    // The token request: the exact body, members in byte order of their names.
    const auto requests = service().requests();
    const auto token = std::find_if(requests.begin(), requests.end(),
                                    [](const auto& r) { return r.route == Route::token; });
    ASSERT_NE(token, requests.end());
    EXPECT_EQ(token->method, "POST");
    EXPECT_EQ(token->target, "/api/desktop/v1/auth/token");
    const std::string verifier = [&] {
        const std::string key = "\"codeVerifier\":\"";
        const auto at = token->body.find(key);
        if (at == std::string::npos)
            return std::string();
        // Takes exactly 43 characters after the key. A verifier of any other length would not
        // match the challenge check below.
        return token->body.substr(at + key.size(), 43);
    }();
    // The verifier is random; it must be the one whose challenge went out in the address.
    EXPECT_EQ(pkce_challenge(verifier), query_value(address, "code_challenge"));
    std::string device_id;
    // The device id is read under the lock, after the attempt has finished.
    device_id = state_->lock()->device_id;
    const std::string expected_body =
        "{\"appVersion\":\"0.2.0-beta.5\",\"code\":\"" + query_value(location, "code") +
        "\",\"codeVerifier\":\"" + verifier + "\",\"deviceId\":\"" + device_id +
        "\",\"deviceName\":\"Kim 的 PC\",\"grantType\":\"authorization_code\","
        "\"platform\":\"windows\",\"redirectUri\":\"" +
        query_value(address, "redirect_uri") + "\"}";
    EXPECT_EQ(token->body, expected_body);
    EXPECT_EQ(service().count(Route::catalogue), 1u);
    EXPECT_EQ(service().count(Route::logout), 0u);

    // Signed in: a second attempt is refused at once.
    const auto again = browser_sign_in(state_, {});
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error(), "請先登出現有帳戶");
}

TEST_F(BrowserSignInAgainstService, FailuresLeaveNoSessionAndGiveBackOnlyAKeptToken) {
    // token_requests and logout_requests count the expected calls. A failure after the token was
    // issued gives that token back through a logout (1, 1), while a browser-side failure sends
    // neither.
    const struct {
        const char* name;
        std::function<void(devservice::DevService&)> arrange;
        std::string message;
        std::size_t token_requests;
        std::size_t logout_requests;
    } cases[] = {
        {"the browser denies",
         [](auto& s) {
             s.set_authorize_mode({AuthorizeMode::Kind::deny, "", ""});
         },
         "已在瀏覽器取消登入", 0, 0},
        {"the browser reports another error",
         [](auto& s) {
             s.set_authorize_mode({AuthorizeMode::Kind::error, "", "server_error"});
         },
         "登入失敗：server_error", 0, 0},
        {"the token exchange is refused with a text",
         [](auto& s) {
             s.set_reply(Route::token,
                         Reply{.status = 400, .body = R"({"error":"  code used  "})"});
         },
         "code used", 1, 0},
        {"the token answer is an empty object",
         [](auto& s) { s.set_reply(Route::token, Reply{.status = 200, .body = "{}"}); },
         "服務回應格式無效", 1, 0},
        {"the token answer lacks the email",
         [](auto& s) {
             s.set_reply(Route::token,
                         Reply{.status = 200, .body = R"({"accessToken":"t","accountId":"a"})"});
         },
         "服務回應格式無效", 1, 0},
        {"the catalogue breaks the rule", [](auto& s) { s.set_catalogue_json(catalogue_of(501)); },
         "字體目錄無效", 1, 1},
        {"the catalogue is refused with a text",
         [](auto& s) {
             s.set_reply(Route::catalogue,
                         Reply{.status = 503, .body = R"({"error":"目錄維護中"})"});
         },
         "目錄維護中", 1, 1},
        {"the catalogue is not readable",
         [](auto& s) { s.set_catalogue_json("{\"not\":\"a list\"}"); }, "服務回應格式無效", 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The service is shared by every case in the loop, so replies, recorded requests, the
        // catalogue and the authorize mode are reset before each one.
        service().clear_replies();
        service().clear_requests();
        service().set_catalogue_json(catalogue_of(2));
        service().set_authorize_mode({AuthorizeMode::Kind::approve, "kim@example.com", ""});
        c.arrange(service());

        std::promise<std::string> opened;
        auto attempt = start(opened);
        auto address = opened.get_future();
        ASSERT_EQ(address.wait_for(10s), std::future_status::ready);
        LittleBrowser browser;
        const std::string location = browser.authorize(address.get());
        // The receiver answers 200 even when the browser reports a denial or an error; the failure
        // shows only in the attempt's result.
        EXPECT_EQ(browser.follow(location), 200);
        ASSERT_EQ(attempt.wait_for(20s), std::future_status::ready);
        const auto result = attempt.get();
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), c.message);

        EXPECT_EQ(service().count(Route::token), c.token_requests);
        EXPECT_EQ(service().count(Route::logout), c.logout_requests);
        for (const auto& request : service().requests()) {
            if (request.route != Route::logout)
                continue;
            // The token given back is the one just issued, and it is no longer valid.
            const auto header = request.headers.find("authorization");
            ASSERT_NE(header, request.headers.end());
            ASSERT_TRUE(header->second.starts_with("Bearer tok_"));
            // substr(7) drops the 7 characters of "Bearer ", leaving the token itself.
            EXPECT_FALSE(service().token_active(header->second.substr(7)));
        }
        // Whatever the failure, the shared state must end with no session, no pending attempt and
        // an empty catalogue.
        auto guard = state_->lock();
        EXPECT_FALSE(guard->session.has_value());
        EXPECT_FALSE(guard->pending_sign_in.has_value());
        EXPECT_TRUE(guard->catalogue.empty());
    }
}

TEST_F(BrowserSignInAgainstService, ACancelAfterTheCallbackSendsNoTokenRequest) {
    std::promise<std::string> opened;
    auto attempt = start(opened);
    auto address = opened.get_future();
    ASSERT_EQ(address.wait_for(10s), std::future_status::ready);
    {
        // The guard is held across the callback and the cancel, so the attempt thread cannot take
        // the state lock in between.
        auto guard = state_->lock();
        LittleBrowser browser;
        EXPECT_EQ(browser.follow(browser.authorize(address.get())), 200);
        // Taking pending_sign_in out of the state and notifying its cancel ends the attempt before
        // it can reach the token exchange.
        auto pending = std::exchange(guard->pending_sign_in, std::nullopt);
        ASSERT_TRUE(pending.has_value());
        pending->cancel->notify();
    }
    ASSERT_EQ(attempt.wait_for(20s), std::future_status::ready);
    const auto result = attempt.get();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "已取消登入");
    EXPECT_EQ(service().count(Route::token), 0u);
    EXPECT_FALSE(state_->lock()->session.has_value());
}

}  // namespace
}  // namespace vakr::oauth
