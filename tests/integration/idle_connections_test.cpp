// Pooled connections are closed once they have been idle for the idle age, over real HTTPS to
// the dev service. A relay on 127.0.0.1 stands between client and service, so the test sees
// when the client closes its end; the service keeps idle connections far longer than the
// shortened age, so any close the relay sees comes from the client.
#include <gtest/gtest.h>

#include <asio.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "backend/api_client.h"
#include "backend/send_limited.h"
#include "backend/trusted_roots.h"
#include "base/clock.h"
#include "desktop/refresh_ticker.h"
#include "platform/fake/fake_font_registry.h"
#include "service/service_state.h"
#include "support/dev_service.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using asio::ip::tcp;

// The idle age is shortened to one second so the tests can wait it out in real time.
constexpr auto kAge = 1s;

// Forwards every connection on its own port to the target port, both on 127.0.0.1, and counts
// the connections opened and those that the client end closed while the service end was open.
class ConnectionRelay {
  public:
    // Binding to port 0 lets the system pick a free port, which is read back after the bind. The
    // first accept is queued before the thread starts so that context_.run() has work and does not
    // return at once.
    explicit ConnectionRelay(std::uint16_t target) : target_(target) {
        const tcp::endpoint local(asio::ip::address_v4::loopback(), 0);
        acceptor_.open(local.protocol());
        acceptor_.bind(local);
        acceptor_.listen();
        port_ = acceptor_.local_endpoint().port();
        accept();
        thread_ = std::thread([this] { context_.run(); });
    }
    // Stopping the context ends run() on the relay thread, and the join then waits for it. Pending
    // handlers are not run again after this.
    ~ConnectionRelay() {
        context_.stop();
        thread_.join();
    }

    // The relay forwards raw bytes and never ends TLS itself, so the client's certificate check
    // still sees the service's certificate behind this origin.
    std::string origin() const { return "https://127.0.0.1:" + std::to_string(port_); }
    // opened_ is atomic because the relay thread increments it while the test thread reads it.
    int opened() const { return opened_; }
    int closed_by_client() const { return closed_; }

    // Waits (real time, bounded) until the client has closed `count` connections.
    bool wait_closed(int count, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return closed_ >= count; });
    }

  private:
    // Each Pipe is owned through shared_ptr copies held by its pending handlers. It lives as long
    // as any read or write in either direction is still outstanding.
    struct Pipe {
        explicit Pipe(tcp::socket accepted)
            : client(std::move(accepted)), service(client.get_executor()) {}
        tcp::socket client;
        tcp::socket service;
        // Each direction has its own buffer, so both can be in flight at once without overwriting
        // each other's data.
        std::array<char, 16384> to_service{};
        std::array<char, 16384> to_client{};
        // Set when the service closed first without being prompted. A later read error from the
        // client is then not counted as the client's close.
        bool service_gone = false;
        // The client has sent something since the service's last bytes: when the service then
        // closes, it answers the client (a TLS close alert that precedes the client's own
        // close), and the close is still the client's.
        bool client_spoke_last = false;

        // Errors are ignored because either socket may already be closed by the other direction.
        void close() {
            std::error_code ignored;
            client.close(ignored);
            service.close(ignored);
        }
    };

    void accept() {
        acceptor_.async_accept([this](const std::error_code& error, tcp::socket socket) {
            // An error here, for example after the context has stopped, ends the accept loop for
            // good.
            if (error)
                return;
            ++opened_;
            auto pipe = std::make_shared<Pipe>(std::move(socket));
            const tcp::endpoint target(asio::ip::address_v4::loopback(), target_);
            // Forwarding starts only once the service end is connected. If the connect fails, both
            // ends are closed so the client sees the connection drop.
            pipe->service.async_connect(target, [this, pipe](const std::error_code& failed) {
                if (failed)
                    return pipe->close();
                forward_from_client(pipe);
                forward_from_service(pipe);
            });
            // The next accept is re-armed so that later pooled or new connections are relayed as
            // well.
            accept();
        });
    }

    void forward_from_client(const std::shared_ptr<Pipe>& pipe) {
        pipe->client.async_read_some(
            asio::buffer(pipe->to_service),
            [this, pipe](const std::error_code& error, std::size_t n) {
                // A read error from the client means it ended its side. It is counted, and waiters
                // are woken, only if the service had not already gone on its own.
                if (error) {
                    if (!pipe->service_gone) {
                        std::lock_guard lock(mutex_);
                        ++closed_;
                        changed_.notify_all();
                    }
                    return pipe->close();
                }
                pipe->client_spoke_last = true;
                // The next client read starts only after all n bytes are written, so to_service is
                // never refilled while a write still uses it.
                asio::async_write(pipe->service, asio::buffer(pipe->to_service, n),
                                  [this, pipe](const std::error_code& failed, std::size_t) {
                                      if (failed)
                                          return pipe->close();
                                      forward_from_client(pipe);
                                  });
            });
    }

    void forward_from_service(const std::shared_ptr<Pipe>& pipe) {
        pipe->service.async_read_some(
            asio::buffer(pipe->to_client),
            [this, pipe](const std::error_code& error, std::size_t n) {
                if (error) {
                    // If the client had spoken last, the service's close is a reply to it and the
                    // client's close still counts. Otherwise the service left first, and a later
                    // client error is ignored.
                    pipe->service_gone = !pipe->client_spoke_last;
                    std::error_code ignored;
                    // Only the client's send side is shut down, so the client sees end of stream
                    // while forward_from_client keeps reading and still observes the client's own
                    // close.
                    pipe->client.shutdown(tcp::socket::shutdown_send, ignored);
                    return;
                }
                pipe->client_spoke_last = false;
                asio::async_write(pipe->client, asio::buffer(pipe->to_client, n),
                                  [this, pipe](const std::error_code& failed, std::size_t) {
                                      if (failed)
                                          return pipe->close();
                                      forward_from_service(pipe);
                                  });
            });
    }

    // context_ must be declared before acceptor_, which is built from it, because members are
    // initialised in declaration order.
    asio::io_context context_;
    tcp::acceptor acceptor_{context_};
    std::uint16_t target_;
    std::uint16_t port_ = 0;
    std::thread thread_;
    std::atomic<int> opened_{0};
    std::mutex mutex_;
    std::condition_variable changed_;
    // closed_ is guarded by mutex_ and is the count wait_closed watches.
    int closed_ = 0;
};

class IdleConnectionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        vakr::devservice::Options options;
        options.fixtures = fixtures_.path();
        options.cert = vakr::testing::dev_ca_file().parent_path() / "server.pem";
        options.key = vakr::testing::dev_ca_file().parent_path() / "server.key";
        // With 30 seconds of keep-alive on the service, any close within the test's timings comes
        // from the client.
        options.keep_alive_seconds = 30;  // far beyond the client's age
        auto started = vakr::devservice::DevService::start(options);
        ASSERT_TRUE(started.has_value()) << started.error();
        service_ = std::move(*started);
        service_->set_free_fonts_json("[]");
        // Requests go to the relay's port, not the service's, so every connection passes through
        // the counters.
        relay_ = std::make_unique<ConnectionRelay>(static_cast<std::uint16_t>(service_->port()));

        vakr::backend::HttpClientOptions client_options;
        client_options.trusted_roots_pem = std::string(vakr::backend::trusted_roots_pem());
        client_options.idle_connection_age = kAge;
        auto http = vakr::backend::HttpClient::create(client_options);
        ASSERT_TRUE(http.has_value()) << http.error();
        http_ = std::move(*http);
    }

    void TearDown() override {
        http_.reset();  // closes what is still pooled before the relay and the service go
        relay_.reset();
        if (service_)
            service_->stop();
    }

    // The result is true only if the request succeeded and the body is the "[]" set in SetUp.
    bool get_free_list() {
        auto answer = vakr::backend::send_limited(vakr::backend::LimitedRequest{
            http_, {.url = relay_->origin() + "/api/free-desktop.php"}, vakr::backend::kJsonLimit});
        return answer.has_value() && answer->body == "[]";
    }

    vakr::testing::TempDir fixtures_;
    std::unique_ptr<vakr::devservice::DevService> service_;
    std::unique_ptr<ConnectionRelay> relay_;
    std::shared_ptr<vakr::backend::HttpClient> http_;
};

TEST_F(IdleConnectionTest, AConnectionIsReusedWithinItsAgeAndClosedOnceIdleThatLong) {
    ASSERT_TRUE(get_free_list());
    ASSERT_TRUE(get_free_list());
    // The two requests run one after the other, so the pool can hand the same connection back for
    // the second.
    EXPECT_EQ(relay_->opened(), 1) << "the second request reuses the pooled connection";

    // The connection has just been used, so it is well under one second idle and this call must
    // close nothing within the 300 ms window.
    http_->close_idle_connections();
    EXPECT_FALSE(relay_->wait_closed(1, 300ms)) << "closed before it was idle for its age";

    // After this sleep the connection has been idle for at least kAge plus the earlier 300 ms, so
    // it is now past its age.
    std::this_thread::sleep_for(kAge);
    http_->close_idle_connections();
    EXPECT_TRUE(relay_->wait_closed(1, 5s)) << "still open after its idle age";

    // The pool serves on with a new connection.
    ASSERT_TRUE(get_free_list());
    EXPECT_EQ(relay_->opened(), 2);
}

// The delay of 2.5 s is longer than the one-second age, and times = 1 slows only this one answer.
TEST_F(IdleConnectionTest, AConnectionInUseIsNotClosedHoweverLongItsAnswerTakes) {
    vakr::devservice::Reply slow;
    slow.delay = 2500ms;
    slow.times = 1;
    service_->set_reply(vakr::devservice::Route::free_list, slow);
    auto answered = std::async(std::launch::async, [this] { return get_free_list(); });
    // close_idle_connections is called about every 100 ms during the request. The connection is
    // busy, so none of these calls may close it.
    while (answered.wait_for(100ms) != std::future_status::ready)
        http_->close_idle_connections();
    EXPECT_TRUE(answered.get());
    EXPECT_EQ(relay_->closed_by_client(), 0);
}

TEST_F(IdleConnectionTest, DroppingTheClientClosesItsPooledConnections) {
    ASSERT_TRUE(get_free_list());
    // Releasing the fixture's reference to the client should close the connection left pooled by
    // the first request.
    http_.reset();
    EXPECT_TRUE(relay_->wait_closed(1, 5s));
}

TEST_F(IdleConnectionTest, TheRefreshTickClosesThemWhenNoRequestComes) {
    vakr::testing::TempDir folder;
    // The manual clock is never advanced, yet the close below happens after a real-time sleep. The
    // idle age is therefore measured in real time, not on the state's clock.
    auto clock = std::make_shared<vakr::base::ManualClock>();
    vakr::service::ServiceEnvironment environment{
        .registry = std::make_shared<vakr::platform::FakeFontRegistry>(),
        .clock = clock,
        .make_client = [this]() -> vakr::Result<vakr::backend::ApiClient> {
            // The ApiClient shares http_, so the tick works on the same pool the relay is
            // watching.
            return vakr::backend::ApiClient{"api", relay_->origin(), http_};
        },
    };
    auto state = vakr::service::new_service_state(folder.path(), std::move(environment));
    ASSERT_TRUE(state.has_value()) << state.error();

    // The first tick fetches the free-font list; the next ones have nothing due.
    vakr::desktop::refresh_tick(*state);
    // No free_notice means the first tick's fetch of the free list succeeded.
    ASSERT_FALSE(state->free_notice.has_value()) << *state->free_notice;
    ASSERT_EQ(relay_->opened(), 1);
    vakr::desktop::refresh_tick(*state);
    EXPECT_FALSE(relay_->wait_closed(1, 300ms));

    std::this_thread::sleep_for(kAge);
    // This third tick comes after the connection has been idle past its age. Its only network
    // effect should be closing that connection.
    vakr::desktop::refresh_tick(*state);
    EXPECT_TRUE(relay_->wait_closed(1, 5s)) << "the tick left an idle connection open";
    EXPECT_EQ(relay_->opened(), 1) << "the tick itself sent nothing";
}

}  // namespace
