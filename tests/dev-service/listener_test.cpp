// The dev service's listener: a port of its own, and a worker for a new client while many idle
// kept-alive connections are open. Under Wine the services run natively (the control process),
// and the clients here are the Windows program's.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "backend/http_client.h"
#include "backend/send_limited.h"
#include "dev-service/dev_service.h"
#include "support/dev_service.h"
#include "support/temp_dir.h"

namespace vakr::devservice {
namespace {

using ::testing::HasSubstr;

Options options_on(int port, const vakr::testing::TempDir& fixtures, int keep_alive_seconds = 1) {
    const auto certs = vakr::testing::dev_ca_file().parent_path();
    Options options;
    options.port = port;
    options.fixtures = fixtures.path();
    options.cert = certs / "server.pem";
    options.key = certs / "server.key";
    options.keep_alive_seconds = keep_alive_seconds;
    return options;
}

TEST(DevServiceListener, ASecondServiceOnATakenPortFailsAtOnceNamingThePort) {
    vakr::testing::RunningDevService first;
    const int port = first.service().port();
    vakr::testing::TempDir fixtures;
    auto second = DevService::start(options_on(port, fixtures));
    ASSERT_FALSE(second.has_value()) << "a second service listens on port " << port << " too";
    EXPECT_THAT(second.error(), HasSubstr("127.0.0.1:" + std::to_string(port)));
    EXPECT_THAT(second.error(), HasSubstr("taken"));
}

// The program's own client, which keeps its connection in its pool after each answer. A client
// that finds no worker waits in the TLS handshake until its connect time-out (3 s).
std::shared_ptr<backend::HttpClient> pooling_client() {
    backend::HttpClientOptions options;
    options.trusted_roots_pem = vakr::testing::read_file(vakr::testing::dev_ca_file());
    auto client = backend::HttpClient::create(std::move(options));
    if (!client)
        ADD_FAILURE() << client.error();
    return client ? *client : nullptr;
}

bool answered(const std::shared_ptr<backend::HttpClient>& client, const std::string& origin) {
    if (!client)
        return false;
    const auto answer = backend::send_limited(
        {client, {.url = origin + "/api/free-desktop.php"}, backend::kJsonLimit});
    return answer.has_value();
}

TEST(DevServiceListener, ManyIdleKeptAliveClientsLeaveAWorkerForANewOne) {
    // Each idle connection holds a worker until the service's keep-alive time ends, which is far
    // longer here than a client waits: a client finds no worker at all once the idle ones hold
    // them all. Four times the library's default count of eight.
    constexpr int kIdle = 32;
    vakr::testing::TempDir fixtures;
    auto started = DevService::start(options_on(0, fixtures, 60));
    ASSERT_TRUE(started.has_value()) << started.error();
    const std::unique_ptr<DevService> service = std::move(*started);

    // Declared after the service: they close their connections before it stops.
    std::vector<std::shared_ptr<backend::HttpClient>> idle;
    for (int i = 1; i <= kIdle; ++i) {
        idle.push_back(pooling_client());
        ASSERT_TRUE(answered(idle.back(), service->origin()))
            << "idle client " << i << " of " << kIdle;
    }
    const auto fresh = pooling_client();
    EXPECT_TRUE(answered(fresh, service->origin()))
        << "a new client beside " << kIdle << " idle ones";
    EXPECT_EQ(service->count(Route::free_list), static_cast<std::size_t>(kIdle + 1));
}

}  // namespace
}  // namespace vakr::devservice
