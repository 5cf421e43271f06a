// HTTPS through a proxy named by the environment: a CONNECT tunnel with the proxy URL's Basic
// credentials. The proxy is a small one made here, on 127.0.0.1.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "backend/send_limited.h"
#include "backend/trusted_roots.h"
#include "support/dev_service.h"
#include "support/scoped_env.h"

namespace vakr::backend {
namespace {

// Accepts CONNECT requests one at a time, records their head and tunnels them to the named port
// on 127.0.0.1.
class TunnelProxy {
  public:
    TunnelProxy() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 4);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~TunnelProxy() {
        stop_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }

    int port() const { return port_; }
    std::vector<std::string> heads() {
        std::lock_guard lock(mutex_);
        return heads_;
    }

  private:
    void run() {
        // Bounded: a test needs a handful of connections at most.
        for (int served = 0; served < 16 && !stop_; ++served) {
            int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0)
                return;
            serve(client);
            ::close(client);
        }
    }

    void serve(int client) {
        std::string head;
        char buffer[16384];
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < 8192) {
            ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0)
                return;
            head.append(buffer, static_cast<std::size_t>(n));
        }
        {
            std::lock_guard lock(mutex_);
            heads_.push_back(head.substr(0, head.find("\r\n\r\n")));
        }
        auto colon = head.find(':', head.find(' ') + 1);
        if (!head.starts_with("CONNECT 127.0.0.1:") || colon == std::string::npos) {
            ::send(client, "HTTP/1.1 400 Bad Request\r\n\r\n", 28, MSG_NOSIGNAL);
            return;
        }
        int target_port = std::atoi(head.c_str() + colon + 1);
        int upstream = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        target.sin_port = htons(static_cast<std::uint16_t>(target_port));
        if (::connect(upstream, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
            ::close(upstream);
            return;
        }
        const char established[] = "HTTP/1.1 200 Connection established\r\n\r\n";
        ::send(client, established, sizeof established - 1, MSG_NOSIGNAL);
        pollfd fds[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
        while (!stop_ && ::poll(fds, 2, 200) >= 0) {
            bool closed = false;
            for (int i = 0; i < 2 && !closed; ++i) {
                if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
                    continue;
                ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
                closed = n <= 0 || ::send(fds[1 - i].fd, buffer, static_cast<std::size_t>(n),
                                          MSG_NOSIGNAL) != n;
            }
            if (closed)
                break;
        }
        ::close(upstream);
    }

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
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
                       HttpRequest{.url = running.origin() + "/api/free-desktop.php"}, kJsonLimit});
    ASSERT_TRUE(answer.has_value()) << answer.error().message;
    EXPECT_EQ(answer->body, R"(["through the tunnel"])");

    auto heads = proxy.heads();
    ASSERT_EQ(heads.size(), 1u);
    EXPECT_TRUE(heads[0].starts_with(
        "CONNECT 127.0.0.1:" + std::to_string(running.service().port()) + " HTTP/1.1\r\n"))
        << heads[0];
    // Base64 of "mei:p@ss" (the URL's escape decoded), standard alphabet.
    EXPECT_NE(heads[0].find("Proxy-Authorization: Basic bWVpOnBAc3M="), std::string::npos)
        << heads[0];
    // The tunnelled request itself never reaches the proxy in the clear.
    EXPECT_EQ(heads[0].find("free-desktop"), std::string::npos);
}

}  // namespace
}  // namespace vakr::backend
