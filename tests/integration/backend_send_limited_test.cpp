// send_limited over real HTTPS against the dev service: limits, statuses, failures.

#include <gtest/gtest.h>

#include <algorithm>
#include <asio.hpp>
#include <cstdlib>
#include <ostream>
#include <thread>

#include "backend/api_client.h"
#include "backend/send_limited.h"
#include "backend/trusted_roots.h"
#include "support/case_names.h"
#include "support/dev_service.h"
#include "support/scoped_env.h"

namespace vakr::backend {
namespace {

using devservice::Fault;
using devservice::Reply;
using devservice::Route;

std::shared_ptr<HttpClient> make_client() {
    HttpClientOptions options;
    options.trusted_roots_pem = std::string(trusted_roots_pem());
    auto client = HttpClient::create(options);
    EXPECT_TRUE(client.has_value());
    return client ? *client : nullptr;
}

using vakr::testing::ScopedEnv;

using asio::ip::tcp;

// A loopback port on which nothing listens.
int closed_port() {
    asio::io_context io;
    tcp::acceptor probe(io);
    const tcp::endpoint any(asio::ip::address_v4::loopback(), 0);
    probe.open(any.protocol());
    probe.bind(any);
    return probe.local_endpoint().port();  // free again once the socket closes
}

class SendLimitedTest : public testing::DevServiceTest {
  protected:
    void SetUp() override {
        DevServiceTest::SetUp();
        http_ = make_client();
    }
    void TearDown() override {
        http_.reset();  // closes the pooled connections before the service stops
        DevServiceTest::TearDown();
    }

    // The free-font list: the plainest GET of the API, switched by each test.
    std::expected<LimitedResponse, ServiceError> get_free_list(std::uint64_t limit = kJsonLimit) {
        return send_limited(
            LimitedRequest{http_, HttpRequest{.url = origin() + "/api/free-desktop.php"}, limit});
    }

    std::shared_ptr<HttpClient> http_;
};

TEST_F(SendLimitedTest, ReturnsTheBodyAndHeadersOfA2xxAnswer) {
    service().set_free_fonts_json(R"([{"id":"free-a"}])");
    auto answer = get_free_list();
    ASSERT_TRUE(answer.has_value()) << answer.error().message;
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body, R"([{"id":"free-a"}])");
    EXPECT_EQ(answer->headers.find("content-type"), "application/json");
}

TEST_F(SendLimitedTest, SendsOnlyTheProgramsOwnHeadersOverHttp11) {
    ASSERT_TRUE(
        send_limited(LimitedRequest{http_,
                                    HttpRequest{.method = "POST",
                                                .url = origin() + "/api/desktop/v1/auth/token",
                                                .headers = {{"Content-Type", "application/json"}},
                                                .body = std::string(2000, ' ') + "{}"},
                                    kJsonLimit})
            .error()
            .status.has_value());
    auto requests = service().requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& r = requests[0];
    EXPECT_EQ(r.version, "HTTP/1.1");
    EXPECT_EQ(r.method, "POST");
    ASSERT_EQ(r.headers.count("accept"), 1u);
    EXPECT_EQ(r.headers.find("accept")->second, "*/*");
    EXPECT_EQ(r.headers.count("user-agent"), 0u);
    EXPECT_EQ(r.headers.count("accept-encoding"), 0u);
    EXPECT_EQ(r.headers.count("cookie"), 0u);
    EXPECT_EQ(r.headers.count("expect"), 0u);
    EXPECT_EQ(r.body.size(), 2002u);
}

// The header names a request arrived with, in lower case, sorted; Host is the transport's own.
std::vector<std::string> header_names(const devservice::RecordedRequest& request) {
    std::vector<std::string> names;
    for (const auto& [name, value] : request.headers) {
        if (name != "host")
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

struct HeaderSetCase {
    const char* name;
    HttpRequest request;  // url: the path under the origin
    std::vector<std::string> expected;
};

void PrintTo(const HeaderSetCase& c, std::ostream* out) {
    *out << vakr::testing::test_name(c.name);
}

class HeaderSetTest : public SendLimitedTest,
                      public ::testing::WithParamInterface<HeaderSetCase> {};

// Each request shape arrives with exactly the program's headers: no User-Agent, no Expect, no
// default Content-Type that the transport would add to a POST.
TEST_P(HeaderSetTest, SendsExactlyTheGivenHeaders) {
    HttpRequest request = GetParam().request;
    request.url = origin() + request.url;
    (void)send_limited(LimitedRequest{http_, request, kJsonLimit});
    auto requests = service().requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, request.method);
    EXPECT_EQ(header_names(requests[0]), GetParam().expected);
    EXPECT_EQ(requests[0].body, request.body.value_or(""));
}

INSTANTIATE_TEST_SUITE_P(
    Backend, HeaderSetTest,
    ::testing::Values(
        HeaderSetCase{"FreeList", {.url = "/api/free-desktop.php"}, {"accept"}},
        HeaderSetCase{"Catalogue",
                      {.url = "/api/desktop/v1/fonts", .headers = {{"Authorization", "Bearer t"}}},
                      {"accept", "authorization"}},
        HeaderSetCase{"FontFile",
                      {.url = "/api/desktop/v1/fonts/a/file",
                       .headers = {{"Authorization", "Bearer t"}, {"X-VAKR-Device", "d"}}},
                      {"accept", "authorization", "x-vakr-device"}},
        HeaderSetCase{"SignOutWithoutBody",
                      {.method = "POST",
                       .url = "/api/desktop/v1/auth/logout",
                       .headers = {{"Authorization", "Bearer t"}}},
                      {"accept", "authorization", "content-length"}},
        HeaderSetCase{"TokenExchange",
                      {.method = "POST",
                       .url = "/api/desktop/v1/auth/token",
                       .headers = {{"Content-Type", "application/json"}},
                       .body = "{}"},
                      {"accept", "content-length", "content-type"}}),
    vakr::testing::CaseName{});

struct LimitCase {
    const char* name;
    std::size_t body_size;
    Fault fault;
    bool accepted;
};

void PrintTo(const LimitCase& c, std::ostream* out) {
    *out << vakr::testing::test_name(c.name);
}

class LimitTest : public SendLimitedTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(LimitTest, AcceptsExactlyTheLimit) {
    constexpr std::uint64_t kLimit = 40'000;  // more than one piece of the transport
    const LimitCase& c = GetParam();
    service().set_reply(Route::free_list, Reply{.body_size = c.body_size, .fault = c.fault});
    auto answer = get_free_list(kLimit);
    if (c.accepted) {
        ASSERT_TRUE(answer.has_value()) << answer.error().message;
        EXPECT_EQ(answer->body, std::string(c.body_size, 'x'));
    } else {
        ASSERT_FALSE(answer.has_value());
        EXPECT_EQ(answer.error().message, kTooLargeMessage);
        EXPECT_EQ(answer.error().kind, ServiceErrorKind::too_large);
        EXPECT_FALSE(answer.error().is_transport());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Backend, LimitTest,
    ::testing::Values(LimitCase{"DeclaredExact", 40'000, Fault::none, true},
                      LimitCase{"DeclaredOneMore", 40'001, Fault::none, false},
                      LimitCase{"UndeclaredExact", 40'000, Fault::no_length, true},
                      LimitCase{"UndeclaredOneMore", 40'001, Fault::no_length, false},
                      LimitCase{"UndeclaredFarMore", 3'000'000, Fault::no_length, false},
                      LimitCase{"Empty", 0, Fault::none, true}),
    vakr::testing::CaseName{});

TEST_F(SendLimitedTest, RefusesADeclaredLengthOverTheLimitBeforeReadingTheBody) {
    // The body breaks off after half: reading it would end as a transport failure, so only the
    // declared length can have given the size message.
    service().set_reply(Route::free_list, Reply{.body_size = 2000, .fault = Fault::truncated});
    auto over = get_free_list(1999);
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error().message, kTooLargeMessage);

    service().set_reply(Route::free_list, Reply{.body_size = 2000, .fault = Fault::truncated});
    auto within = get_free_list(2000);
    ASSERT_FALSE(within.has_value());
    EXPECT_EQ(within.error().message, kTransportMessage);
    EXPECT_TRUE(within.error().is_transport());
}

TEST_F(SendLimitedTest, AnAnswerThatBreaksOffIsATransportFailure) {
    for (Fault fault : {Fault::truncated, Fault::dropped}) {
        service().set_reply(Route::free_list, Reply{.body_size = 500, .fault = fault, .times = 1});
        auto answer = get_free_list();
        ASSERT_FALSE(answer.has_value());
        EXPECT_EQ(answer.error().message, kTransportMessage);
        EXPECT_TRUE(answer.error().is_transport());
    }
    // The next request gets through on a fresh connection.
    EXPECT_TRUE(get_free_list().has_value());
}

struct StatusCase {
    const char* name;
    int status;
    std::string body;
    std::string_view message;
};

void PrintTo(const StatusCase& c, std::ostream* out) {
    *out << vakr::testing::test_name(c.name);
}

class StatusTest : public SendLimitedTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(StatusTest, MapsTheStatusAndTheServiceText) {
    const StatusCase& c = GetParam();
    service().set_reply(Route::free_list, Reply{.status = c.status, .body = c.body});
    auto answer = get_free_list();
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error().message, c.message);
    EXPECT_EQ(answer.error().status, c.status);
    EXPECT_FALSE(answer.error().is_transport());
}

std::string json_error_of_size(std::size_t size, std::string_view text) {
    std::string head = "{\"error\":\"" + std::string(text) + "\",\"pad\":\"";
    return head + std::string(size - head.size() - 2, 'p') + "\"}";
}

INSTANTIATE_TEST_SUITE_P(
    Backend, StatusTest,
    ::testing::Values(
        StatusCase{"Unauthorized", 401, "", kRefusalMessage},
        StatusCase{"UnauthorizedWithText", 401, R"({"error":"請重新登入"})", "請重新登入"},
        StatusCase{"NotFoundTrimmedText", 404, R"({"error":"  word  "})", "word"},
        StatusCase{"NotFoundEmptyText", 404, R"({"error":""})", kRefusalMessage},
        StatusCase{"NotFoundControlText", 404, R"({"error":"\u0001\u0002"})", kRefusalMessage},
        StatusCase{"ConflictHtml", 409, "<html>conflict</html>", kConflictMessage},
        StatusCase{"ConflictWithText", 409, R"({"error":"版本衝突"})", "版本衝突"},
        StatusCase{"TooMany", 429, "", kTransportMessage},
        StatusCase{"TooManyWithText", 429, R"({"error":"請稍後"})", "請稍後"},
        StatusCase{"ServerError", 500, "oops", kTransportMessage},
        StatusCase{"Unavailable", 503, R"({"error":"維護中"})", "維護中"},
        StatusCase{"GatewayTimeout", 504, "", kTransportMessage},
        StatusCase{"BodyExactlyAtTheErrorLimit", 404, json_error_of_size(4096, "讀到"), "讀到"},
        // Over 4,096 bytes the body is not examined, however valid it is.
        StatusCase{"BodyOverTheErrorLimit", 500, json_error_of_size(5000, "不讀"),
                   kTransportMessage},
        StatusCase{"BodyOneOverTheErrorLimit", 404, json_error_of_size(4097, "不讀"),
                   kRefusalMessage}),
    vakr::testing::CaseName{});

TEST_F(SendLimitedTest, DoesNotSendAHeaderWithALineBreak) {
    // A token with a line break would add headers of the sender's choosing; with a NUL the
    // transport would cut it short; other controls or a name that is no token make a malformed
    // field. None of these requests may leave the program.
    for (const HttpHeader& header :
         {HttpHeader{"Authorization", "Bearer t\r\nX-Evil: 1"},
          HttpHeader{"Authorization", "Bearer t\nX-Evil: 1"},
          HttpHeader{"Authorization", "Bearer t\rX-Evil: 1"}, HttpHeader{"X-A\r\nX-Evil", "1"},
          HttpHeader{"Authorization", std::string("Bearer \0x", 9)},
          HttpHeader{"Authorization", "Bearer t\x01"}, HttpHeader{"Authorization", "Bearer t\x7f"},
          HttpHeader{"", "1"}, HttpHeader{"X A", "1"}, HttpHeader{"X:A", "1"}}) {
        auto answer = send_limited(LimitedRequest{
            http_, HttpRequest{.url = origin() + "/api/free-desktop.php", .headers = {header}},
            kJsonLimit});
        ASSERT_FALSE(answer.has_value()) << header.name << ": " << header.value;
        EXPECT_EQ(answer.error().message, kTransportMessage);
        EXPECT_TRUE(answer.error().is_transport());
    }
    EXPECT_EQ(service().requests().size(), 0u);

    // The same request with a clean value goes out with that value unchanged.
    auto clean = send_limited(
        LimitedRequest{http_,
                       HttpRequest{.url = origin() + "/api/free-desktop.php",
                                   .headers = {{"Authorization", "Bearer t\tX-Evil: 1"}}},
                       kJsonLimit});
    ASSERT_TRUE(clean.has_value()) << clean.error().message;
    auto requests = service().requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].headers.count("x-evil"), 0u);
    ASSERT_EQ(requests[0].headers.count("authorization"), 1u);
    EXPECT_EQ(requests[0].headers.find("authorization")->second, "Bearer t\tX-Evil: 1");
}

TEST_F(SendLimitedTest, DoesNotFollowRedirects) {
    service().set_free_fonts_json("[]");
    service().set_reply(Route::catalogue,
                        Reply{.status = 302,
                              .body = "",
                              .headers = {{"Location", origin() + "/api/free-desktop.php"}}});
    auto answer = send_limited(
        LimitedRequest{http_, HttpRequest{.url = origin() + "/api/desktop/v1/fonts"}, kJsonLimit});
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error().message, kRefusalMessage);
    EXPECT_EQ(answer.error().status, 302);
    EXPECT_EQ(service().count(Route::free_list), 0u);

    service().set_reply(Route::catalogue, Reply{.status = 301, .body = R"({"error":"已搬遷"})"});
    auto with_text = send_limited(
        LimitedRequest{http_, HttpRequest{.url = origin() + "/api/desktop/v1/fonts"}, kJsonLimit});
    ASSERT_FALSE(with_text.has_value());
    EXPECT_EQ(with_text.error().message, "已搬遷");
}

TEST_F(SendLimitedTest, AnErrorBodyThatBreaksOffIsStillExamined) {
    // Half of {"error":"x"...} arrives: not JSON, so the fixed message; a dropped body likewise.
    service().set_reply(
        Route::free_list,
        Reply{.status = 409, .body = R"({"error":"半"})", .fault = Fault::truncated});
    EXPECT_EQ(get_free_list().error().message, kConflictMessage);
}

TEST_F(SendLimitedTest, GivesUpAtTheRequestsOwnTimeOut) {
    service().set_reply(Route::free_list, Reply{.delay = std::chrono::seconds(5)});
    auto start = std::chrono::steady_clock::now();
    auto answer =
        send_limited(LimitedRequest{http_,
                                    HttpRequest{.url = origin() + "/api/free-desktop.php",
                                                .timeout = std::chrono::milliseconds(300)},
                                    kJsonLimit});
    auto waited = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error().message, kTransportMessage);
    EXPECT_TRUE(answer.error().is_transport());
    EXPECT_LT(waited, std::chrono::seconds(4));  // the service's delay was not waited out
}

TEST_F(SendLimitedTest, TheTimeOutCoversReadingTheBody) {
    service().set_reply(Route::free_list, Reply{.body_size = 4000, .fault = Fault::stalled});
    auto start = std::chrono::steady_clock::now();
    auto answer =
        send_limited(LimitedRequest{http_,
                                    HttpRequest{.url = origin() + "/api/free-desktop.php",
                                                .timeout = std::chrono::milliseconds(400)},
                                    kJsonLimit});
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error().message, kTransportMessage);
    EXPECT_TRUE(answer.error().is_transport());
    // Not the service's 30 s stall that ended it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST_F(SendLimitedTest, ReusesOneConnectionAcrossRequestsAndThreads) {
    ASSERT_TRUE(get_free_list().has_value());
    std::thread other([&] { EXPECT_TRUE(get_free_list().has_value()); });
    other.join();
    ASSERT_TRUE(get_free_list().has_value());
    auto requests = service().requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].remote_port, requests[1].remote_port);
    EXPECT_EQ(requests[1].remote_port, requests[2].remote_port);
}

TEST_F(SendLimitedTest, ServesConcurrentRequestsFromSeveralThreads) {
    service().set_free_fonts_json(R"(["same"])");
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 5; ++i) {
                auto answer = get_free_list();
                if (answer && answer->body == R"(["same"])")
                    ++good;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(good.load(), 20);
}

// A socket on 127.0.0.1 that listens but never accepts. The kernel completes the TCP handshake
// for the first connection in its queue, so a client then waits for a TLS answer that never
// comes; once that queue is full, further connection attempts go unanswered.
class SilentListener {
  public:
    explicit SilentListener(bool fill_queue) {
        const tcp::endpoint any(asio::ip::address_v4::loopback(), 0);
        listener_.open(any.protocol());
        listener_.bind(any);
        listener_.listen(0);
        if (fill_queue)
            filler_.connect(listener_.local_endpoint());
    }
    int port() const { return listener_.local_endpoint().port(); }

  private:
    asio::io_context io_;
    tcp::acceptor listener_{io_};
    tcp::socket filler_{io_};
};

struct StallCase {
    const char* name;
    bool fill_queue;
};

void PrintTo(const StallCase& c, std::ostream* out) {
    *out << vakr::testing::test_name(c.name);
}

class ConnectTimeOutTest : public ::testing::TestWithParam<StallCase> {};

// Establishing the connection (TCP, then TLS) has its own short time-out: the whole-request one,
// far longer here, is not waited out.
TEST_P(ConnectTimeOutTest, GivesUpWhileEstablishingTheConnection) {
    SilentListener listener(GetParam().fill_queue);
    HttpClientOptions options;
    options.trusted_roots_pem = std::string(trusted_roots_pem());
    options.connect_timeout = std::chrono::milliseconds(300);
    options.request_timeout = std::chrono::seconds(30);
    auto http = HttpClient::create(options);
    ASSERT_TRUE(http.has_value());
    auto start = std::chrono::steady_clock::now();
    auto answer = send_limited(
        LimitedRequest{*http,
                       HttpRequest{.url = "https://127.0.0.1:" + std::to_string(listener.port()) +
                                          "/api/free-desktop.php"},
                       kJsonLimit});
    auto waited = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error().message, kTransportMessage);
    EXPECT_TRUE(answer.error().is_transport());
    // It waited for the connection (no refusal ended it at once), but not for the request.
    EXPECT_GE(waited, std::chrono::milliseconds(250));
    EXPECT_LT(waited, std::chrono::seconds(10));
}

INSTANTIATE_TEST_SUITE_P(Backend, ConnectTimeOutTest,
                         ::testing::Values(StallCase{"NoTcpAnswer", true},
                                           StallCase{"NoTlsAnswer", false}),
                         vakr::testing::CaseName{});

TEST(SendLimitedFailureTest, ConnectionRefusedIsATransportFailure) {
    auto answer = send_limited(
        LimitedRequest{make_client(),
                       HttpRequest{.url = "https://127.0.0.1:" + std::to_string(closed_port()) +
                                          "/api/free-desktop.php"},
                       kJsonLimit});
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error().message, kTransportMessage);
    EXPECT_TRUE(answer.error().is_transport());
}

TEST(SendLimitedFailureTest, RefusesACertificateOfAnotherAuthority) {
    testing::RunningDevService other({}, testing::untrusted_ca_dir());
    // OpenSSL's own default store is never consulted, even when it names that authority.
    const std::string untrusted_dir = testing::untrusted_ca_dir().string();
    const std::string untrusted_file = (testing::untrusted_ca_dir() / "ca.pem").string();
    ScopedEnv cert_file("SSL_CERT_FILE", untrusted_file.c_str());
    ScopedEnv cert_dir("SSL_CERT_DIR", untrusted_dir.c_str());
    auto answer = send_limited(LimitedRequest{
        make_client(), HttpRequest{.url = other.origin() + "/api/free-desktop.php"}, kJsonLimit});
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error().message, kTransportMessage);
    EXPECT_TRUE(answer.error().is_transport());
    EXPECT_EQ(other.service().count(Route::free_list), 0u);
}

TEST(SendLimitedFailureTest, AnswersForLocalhostToo) {
    testing::RunningDevService running;
    auto answer = send_limited(LimitedRequest{
        make_client(),
        HttpRequest{.url = "https://localhost:" + std::to_string(running.service().port()) +
                           "/api/free-desktop.php"},
        kJsonLimit});
    EXPECT_TRUE(answer.has_value()) << answer.error().message;
}

TEST(SendLimitedProxyTest, TakesTheProxyFromTheEnvironmentAndHonoursNoProxy) {
    testing::RunningDevService running;
    const std::string url = running.origin() + "/api/free-desktop.php";
    const std::string dead_proxy = "http://127.0.0.1:" + std::to_string(closed_port());
    ScopedEnv no_upper("NO_PROXY", nullptr);
    ScopedEnv no_lower("no_proxy", nullptr);
    ScopedEnv all_upper("ALL_PROXY", nullptr);
    ScopedEnv all_lower("all_proxy", nullptr);
    {
        ScopedEnv proxy("HTTPS_PROXY", dead_proxy.c_str());
        auto answer =
            send_limited(LimitedRequest{make_client(), HttpRequest{.url = url}, kJsonLimit});
        ASSERT_FALSE(answer.has_value());  // it went to the proxy, which is not there
        EXPECT_TRUE(answer.error().is_transport());
        ScopedEnv bypass("NO_PROXY", "127.0.0.1");
        EXPECT_TRUE(
            send_limited(LimitedRequest{make_client(), HttpRequest{.url = url}, kJsonLimit}));
    }
    {
        // An http proxy does not carry https requests.
        ScopedEnv proxy("HTTP_PROXY", dead_proxy.c_str());
        ScopedEnv lower("http_proxy", dead_proxy.c_str());
        EXPECT_TRUE(
            send_limited(LimitedRequest{make_client(), HttpRequest{.url = url}, kJsonLimit}));
    }
    EXPECT_EQ(running.service().count(Route::free_list), 2u);
}

}  // namespace
}  // namespace vakr::backend
