// The dev service's listener: a port of its own, and a worker for a new client while many idle
// kept-alive connections are open. Under Wine the services run natively (the control process),
// and the clients here are Windows ones.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#include <httplib.h>

#include <memory>
#include <string>
#include <vector>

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

// A client that keeps its connection open after each answer; it waits 10 s at most for a
// connection (the TLS handshake included) and for an answer.
std::unique_ptr<httplib::SSLClient> kept_alive_client(int port) {
    auto client = std::make_unique<httplib::SSLClient>("127.0.0.1", port);
    client->set_ca_cert_path(vakr::testing::dev_ca_file().string());
    client->enable_server_certificate_verification(true);
    client->set_keep_alive(true);
    client->set_connection_timeout(10);
    client->set_read_timeout(10);
    return client;
}

bool answered(httplib::SSLClient& client) {
    const auto answer = client.Get("/api/free-desktop.php");
    return answer && answer->status == 200;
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
    std::vector<std::unique_ptr<httplib::SSLClient>> idle;
    for (int i = 1; i <= kIdle; ++i) {
        idle.push_back(kept_alive_client(service->port()));
        ASSERT_TRUE(answered(*idle.back())) << "idle client " << i << " of " << kIdle;
    }
    const auto fresh = kept_alive_client(service->port());
    EXPECT_TRUE(answered(*fresh)) << "a new client beside " << kIdle << " idle ones";
    EXPECT_EQ(service->count(Route::free_list), static_cast<std::size_t>(kIdle + 1));
}

}  // namespace
}  // namespace vakr::devservice
