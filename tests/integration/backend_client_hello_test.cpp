// What the HTTPS client offers in its TLS handshake, seen by a small TLS server made here on
// 127.0.0.1 with this build's throwaway server certificate.

#include <openssl/ssl.h>

#include <gtest/gtest.h>

#include <asio.hpp>
#include <asio/ssl.hpp>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "backend/send_limited.h"
#include "backend/trusted_roots.h"
#include "support/dev_service.h"

namespace vakr::backend {
namespace {

using asio::ip::tcp;
using namespace std::chrono_literals;

struct SeenHello {
    std::vector<std::string> alpn;    // protocols offered, in order
    std::vector<unsigned> versions;   // the supported_versions extension, in order
    bool client_certificate = false;  // the client presented one when asked
    std::string request_line;         // the first line of the request, after the handshake
};

// Serves one connection: records the client's hello, asks for (but does not need) a client
// certificate, and answers the request with 204. Gives up after 10 s.
class HelloServer {
  public:
    HelloServer() : acceptor_(io_, tcp::endpoint(asio::ip::address_v4::loopback(), 0)) {
        const auto dir = testing::dev_ca_file().parent_path();
        SSL_CTX* ctx = context_.native_handle();
        good_ =
            SSL_CTX_use_certificate_chain_file(ctx, (dir / "server.pem").string().c_str()) == 1 &&
            SSL_CTX_use_PrivateKey_file(ctx, (dir / "server.key").string().c_str(),
                                        SSL_FILETYPE_PEM) == 1;
        if (good_) {
            SSL_CTX_set_client_hello_cb(ctx, &HelloServer::on_hello, this);
            SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, [](int, X509_STORE_CTX*) { return 1; });
        }
        // A connection takes the context's settings when it is made, so only now.
        stream_.emplace(io_, context_);
        acceptor_.async_accept(stream_->lowest_layer(), [this](asio::error_code error) {
            if (!error)
                serve();
        });
        deadline_.expires_after(10s);
        deadline_.async_wait([this](asio::error_code error) {
            if (!error)
                close();
        });
        thread_ = std::thread([this] { io_.run(); });
    }
    ~HelloServer() {
        asio::post(io_, [this] {
            deadline_.cancel();
            close();
        });
        thread_.join();
    }

    bool good() const { return good_; }
    int port() const { return acceptor_.local_endpoint().port(); }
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

    // Everything below runs on the server's own thread.
    void serve() {
        stream_->async_handshake(asio::ssl::stream_base::server, [this](asio::error_code error) {
            if (error)
                return;
            asio::async_read_until(*stream_, head_, "\r\n\r\n",
                                   [this](asio::error_code, std::size_t) { answer(); });
        });
    }

    void answer() {
        {
            std::lock_guard lock(mutex_);
            seen_.client_certificate =
                SSL_get0_peer_certificate(stream_->native_handle()) != nullptr;
            const std::string head(asio::buffers_begin(head_.data()),
                                   asio::buffers_end(head_.data()));
            seen_.request_line = head.substr(0, head.find("\r\n"));
        }
        static const std::string kAnswer = "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n";
        asio::async_write(*stream_, asio::buffer(kAnswer),
                          [this](asio::error_code error, std::size_t) {
                              if (!error)
                                  stream_->async_shutdown([](asio::error_code) {});
                          });
    }

    void close() {
        asio::error_code ignored;
        acceptor_.close(ignored);
        stream_->lowest_layer().close(ignored);
    }

    asio::io_context io_;
    asio::ssl::context context_{asio::ssl::context::tls_server};
    tcp::acceptor acceptor_;
    std::optional<asio::ssl::stream<tcp::socket>> stream_;
    asio::streambuf head_{16384};
    asio::steady_timer deadline_{io_};
    bool good_ = false;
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
