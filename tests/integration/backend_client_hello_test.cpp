// What the HTTPS client offers in its TLS handshake, seen by a small TLS server made here on
// 127.0.0.1 with this build's throwaway server certificate.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "backend/send_limited.h"
#include "backend/trusted_roots.h"
#include "support/dev_service.h"

namespace vakr::backend {
namespace {

struct SeenHello {
    std::vector<std::string> alpn;    // protocols offered, in order
    std::vector<unsigned> versions;   // the supported_versions extension, in order
    bool client_certificate = false;  // the client presented one when asked
    std::string request_line;         // the first line of the request, after the handshake
};

// Serves one connection: records the client's hello, asks for (but does not need) a client
// certificate, and answers the request with 204.
class HelloServer {
  public:
    HelloServer() {
        const std::string dir = testing::dev_ca_file().parent_path().string();
        ctx_ = SSL_CTX_new(TLS_server_method());
        good_ =
            ctx_ != nullptr &&
            SSL_CTX_use_certificate_chain_file(ctx_, (dir + "/server.pem").c_str()) == 1 &&
            SSL_CTX_use_PrivateKey_file(ctx_, (dir + "/server.key").c_str(), SSL_FILETYPE_PEM) == 1;
        if (good_) {
            SSL_CTX_set_client_hello_cb(ctx_, &HelloServer::on_hello, this);
            SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, [](int, X509_STORE_CTX*) { return 1; });
        }
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 1);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve_one(); });
    }
    ~HelloServer() {
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
        SSL_CTX_free(ctx_);
    }

    bool good() const { return good_; }
    int port() const { return port_; }
    SeenHello seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }

  private:
    static int on_hello(SSL* ssl, int*, void* arg) {
        auto* self = static_cast<HelloServer*>(arg);
        std::lock_guard lock(self->mutex_);
        const unsigned char* data = nullptr;
        std::size_t size = 0;
        // A 2-byte list length, then protocols as a length byte and the name.
        if (SSL_client_hello_get0_ext(ssl, TLSEXT_TYPE_application_layer_protocol_negotiation,
                                      &data, &size) == 1 &&
            size >= 2) {
            for (std::size_t at = 2; at < size && at + 1 + data[at] <= size; at += 1 + data[at]) {
                self->seen_.alpn.emplace_back(reinterpret_cast<const char*>(data + at + 1),
                                              data[at]);
            }
        }
        // A 1-byte list length, then 2-byte versions.
        if (SSL_client_hello_get0_ext(ssl, TLSEXT_TYPE_supported_versions, &data, &size) == 1 &&
            size >= 1) {
            for (std::size_t at = 1; at + 2 <= size; at += 2)
                self->seen_.versions.push_back(static_cast<unsigned>(data[at] << 8 | data[at + 1]));
        }
        return SSL_CLIENT_HELLO_SUCCESS;
    }

    void serve_one() {
        pollfd wait{listener_, POLLIN, 0};
        if (::poll(&wait, 1, 10'000) != 1 || (wait.revents & POLLIN) == 0)
            return;
        int client = ::accept(listener_, nullptr, nullptr);
        if (client < 0)
            return;
        timeval limit{5, 0};
        ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        SSL* ssl = SSL_new(ctx_);
        SSL_set_fd(ssl, client);
        if (SSL_accept(ssl) == 1) {
            std::string head;
            char buffer[4096];
            while (head.find("\r\n\r\n") == std::string::npos && head.size() < 16384) {
                int n = SSL_read(ssl, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                head.append(buffer, static_cast<std::size_t>(n));
            }
            {
                std::lock_guard lock(mutex_);
                seen_.client_certificate = SSL_get0_peer_certificate(ssl) != nullptr;
                seen_.request_line = head.substr(0, head.find("\r\n"));
            }
            const char answer[] = "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n";
            SSL_write(ssl, answer, sizeof answer - 1);
            SSL_shutdown(ssl);
        }
        SSL_free(ssl);
        ::close(client);
    }

    SSL_CTX* ctx_ = nullptr;
    bool good_ = false;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    SeenHello seen_;
};

TEST(ClientHelloTest, OffersHttp11AloneOverTls12And13WithoutAClientCertificate) {
    HelloServer server;
    ASSERT_TRUE(server.good()) << "the throwaway server certificate could not be loaded";
    HttpClientOptions options;
    options.trusted_roots_pem = std::string(trusted_roots_pem());
    auto http = HttpClient::create(options);
    ASSERT_TRUE(http.has_value());
    auto answer = send_limited(LimitedRequest{
        *http, HttpRequest{.url = "https://127.0.0.1:" + std::to_string(server.port()) + "/probe"},
        kJsonLimit});
    ASSERT_TRUE(answer.has_value()) << answer.error().message;
    EXPECT_EQ(answer->status, 204);

    SeenHello seen = server.seen();
    EXPECT_EQ(seen.alpn, std::vector<std::string>{"http/1.1"});
    EXPECT_EQ(seen.versions, (std::vector<unsigned>{TLS1_3_VERSION, TLS1_2_VERSION}));
    EXPECT_FALSE(seen.client_certificate);
    EXPECT_EQ(seen.request_line, "GET /probe HTTP/1.1");
}

}  // namespace
}  // namespace vakr::backend
