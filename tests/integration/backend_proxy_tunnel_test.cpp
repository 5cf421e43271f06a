// HTTPS through a proxy named by the environment: a CONNECT tunnel with the proxy URL's Basic
// credentials. The proxy is a small one made here, on 127.0.0.1.

#include <gtest/gtest.h>

#include <array>
#include <asio.hpp>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "backend/send_limited.h"
#include "backend/trusted_roots.h"
#include "support/dev_service.h"
#include "support/scoped_env.h"

namespace vakr::backend {
namespace {

using asio::ip::tcp;

// Accepts CONNECT requests, records their head and tunnels them to the named port on 127.0.0.1.
class TunnelProxy {
  public:
    TunnelProxy() : acceptor_(io_, tcp::endpoint(asio::ip::address_v4::loopback(), 0)) {
        accept();
        thread_ = std::thread([this] { io_.run(); });
    }
    ~TunnelProxy() {
        asio::post(io_, [this] {
            asio::error_code ignored;
            acceptor_.close(ignored);
            for (auto& socket : sockets_)
                socket->close(ignored);
        });
        thread_.join();
    }

    int port() const { return acceptor_.local_endpoint().port(); }
    std::vector<std::string> heads() {
        std::lock_guard lock(mutex_);
        return heads_;
    }

  private:
    using Socket = std::shared_ptr<tcp::socket>;

    // Everything below runs on the proxy's own thread.
    Socket keep(tcp::socket socket) {
        sockets_.push_back(std::make_shared<tcp::socket>(std::move(socket)));
        return sockets_.back();
    }

    void accept() {
        // Bounded: a test needs a handful of connections at most.
        if (++accepted_ > 16)
            return;
        acceptor_.async_accept([this](asio::error_code error, tcp::socket socket) {
            if (error)
                return;
            read_head(keep(std::move(socket)));
            accept();
        });
    }

    void read_head(Socket client) {
        auto buffer = std::make_shared<asio::streambuf>(8192);
        asio::async_read_until(*client, *buffer, "\r\n\r\n",
                               [this, client, buffer](asio::error_code error, std::size_t length) {
                                   if (error)
                                       return;
                                   const std::string head(
                                       asio::buffers_begin(buffer->data()),
                                       asio::buffers_begin(buffer->data()) + length - 4);
                                   buffer->consume(length);
                                   {
                                       std::lock_guard lock(mutex_);
                                       heads_.push_back(head);
                                   }
                                   connect(client, head);
                               });
    }

    void connect(Socket client, const std::string& head) {
        auto colon = head.find(':', head.find(' ') + 1);
        if (!head.starts_with("CONNECT 127.0.0.1:") || colon == std::string::npos) {
            static const std::string refusal = "HTTP/1.1 400 Bad Request\r\n\r\n";
            asio::async_write(*client, asio::buffer(refusal),
                              [client](asio::error_code, std::size_t) {
                                  asio::error_code ignored;
                                  client->close(ignored);
                              });
            return;
        }
        const int target_port = std::atoi(head.c_str() + colon + 1);
        Socket upstream = keep(tcp::socket(io_));
        upstream->async_connect(
            tcp::endpoint(asio::ip::address_v4::loopback(),
                          static_cast<unsigned short>(target_port)),
            [this, client, upstream](asio::error_code error) {
                if (error) {
                    asio::error_code ignored;
                    return client->close(ignored);
                }
                static const std::string established =
                    "HTTP/1.1 200 Connection established\r\n\r\n";
                asio::async_write(*client, asio::buffer(established),
                                  [this, client, upstream](asio::error_code error, std::size_t) {
                                      if (error)
                                          return;
                                      relay(client, upstream);
                                      relay(upstream, client);
                                  });
            });
    }

    // Copies one direction until either end closes; then both are closed.
    void relay(Socket from, Socket to) {
        auto buffer = std::make_shared<std::array<char, 16384>>();
        from->async_read_some(
            asio::buffer(*buffer), [this, from, to, buffer](asio::error_code error, std::size_t n) {
                if (error) {
                    asio::error_code ignored;
                    from->close(ignored);
                    to->close(ignored);
                    return;
                }
                asio::async_write(*to, asio::buffer(buffer->data(), n),
                                  [this, from, to](asio::error_code error, std::size_t) {
                                      if (error) {
                                          asio::error_code ignored;
                                          from->close(ignored);
                                          to->close(ignored);
                                          return;
                                      }
                                      relay(from, to);
                                  });
            });
    }

    asio::io_context io_;
    tcp::acceptor acceptor_;
    std::vector<Socket> sockets_;
    int accepted_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> heads_;
};

using vakr::testing::ScopedEnv;

TEST(ProxyTunnelTest, HttpsGoesThroughConnectWithTheProxyUrlsBasicCredentials) {
    testing::RunningDevService running;
    running.service().set_free_fonts_json(R"(["through the tunnel"])");
    TunnelProxy proxy;
    const std::string proxy_url = "http://mei:p%40ss@127.0.0.1:" + std::to_string(proxy.port());
    ScopedEnv https_proxy("HTTPS_PROXY", proxy_url.c_str());
    ScopedEnv no_upper("NO_PROXY", nullptr);
    ScopedEnv no_lower("no_proxy", nullptr);

    HttpClientOptions options;
    options.trusted_roots_pem = std::string(trusted_roots_pem());
    auto answer = send_limited(
        LimitedRequest{*HttpClient::create(options),
                       HttpRequest{.url = running.origin() + "/api/free-desktop.php",
                                   .headers = {{"Authorization", "Bearer tok_tunnelled"}}},
                       kJsonLimit});
    ASSERT_TRUE(answer.has_value()) << answer.error().message;
    EXPECT_EQ(answer->body, R"(["through the tunnel"])");
    auto requests = running.service().requests();
    ASSERT_EQ(requests.size(), 1u);
    ASSERT_EQ(requests[0].headers.count("authorization"), 1u);
    EXPECT_EQ(requests[0].headers.find("authorization")->second, "Bearer tok_tunnelled");

    auto heads = proxy.heads();
    ASSERT_EQ(heads.size(), 1u);
    EXPECT_TRUE(heads[0].starts_with(
        "CONNECT 127.0.0.1:" + std::to_string(running.service().port()) + " HTTP/1.1\r\n"))
        << heads[0];
    // Base64 of "mei:p@ss" (the URL's escape decoded), standard alphabet.
    EXPECT_NE(heads[0].find("Proxy-Authorization: Basic bWVpOnBAc3M="), std::string::npos)
        << heads[0];
    // The tunnelled request itself, and its bearer token, never reach the proxy in the clear.
    EXPECT_EQ(heads[0].find("free-desktop"), std::string::npos);
    EXPECT_EQ(heads[0].find("tok_tunnelled"), std::string::npos) << heads[0];
}

}  // namespace
}  // namespace vakr::backend
