#pragma once
// The one HTTPS client of the program: a shared connection pool with fixed time-outs, no
// redirects, HTTP/1.1 over TLS 1.2/1.3 and only the built-in trusted roots.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vakr::backend {

struct HttpHeader {
    std::string name;
    std::string value;
};

// Response headers in arrival order; names compare without regard to ASCII case.
class HttpHeaders {
  public:
    void add(std::string name, std::string value);
    void clear() { items_.clear(); }
    // The first header of that name.
    std::optional<std::string_view> find(std::string_view name) const;
    const std::vector<HttpHeader>& items() const { return items_; }

  private:
    std::vector<HttpHeader> items_;
};

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::vector<HttpHeader> headers;
    std::optional<std::string> body;
    // Replaces the client's whole-request time-out for this request.
    std::optional<std::chrono::milliseconds> timeout;
};

// Receives one answer as it arrives. Returning false stops the transfer at once.
class ResponseSink {
  public:
    virtual ~ResponseSink() = default;
    // The final status line and its headers are in (1xx answers are skipped).
    virtual bool on_head(std::uint16_t status, const HttpHeaders& headers) = 0;
    virtual bool on_body(std::string_view piece) = 0;
};

enum class TransferEnd {
    complete,  // the whole answer was read
    stopped,   // the sink asked to stop
    failed,    // name resolution, connection, TLS, time-out, a reset or a malformed request
};

struct TransferOutcome {
    TransferEnd end = TransferEnd::failed;
    bool head_received = false;  // on_head was called
    std::string detail;          // the transport's own description; never shown to the user
};

struct HttpClientOptions {
    std::chrono::milliseconds connect_timeout{3000};
    std::chrono::milliseconds request_timeout{8000};
    // A pooled connection idle this long is no longer used, and close_idle_connections() closes
    // it. The program keeps 90 s; only tests shorten it.
    std::chrono::seconds idle_connection_age{90};
    // PEM certificates of the trusted roots; the system store is never consulted.
    std::string trusted_roots_pem;
};

// Thread-safe: every request may come from another thread, all share one pool.
class HttpClient {
  public:
    static Result<std::shared_ptr<HttpClient>> create(HttpClientOptions options);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Blocks until the answer has been read, the sink stopped it, or the transfer failed.
    TransferOutcome perform(const HttpRequest& request, ResponseSink& sink);

    // Closes every pooled connection that has been idle for the idle age or longer. libcurl
    // only refuses to reuse such a connection; without this it would stay open until the next
    // request, however far off. Connections in use are not touched.
    void close_idle_connections();

    const HttpClientOptions& options() const { return options_; }

    struct Pool;

  private:
    HttpClient(HttpClientOptions options, std::unique_ptr<Pool> pool);

    HttpClientOptions options_;
    std::unique_ptr<Pool> pool_;
};

// The proxy that the environment names for a URL of that scheme ("" for none), by the rules of
// HTTPS_PROXY, HTTP_PROXY, ALL_PROXY and their lower-case forms. HTTP_PROXY counts only while
// REQUEST_METHOD is absent: set, even empty, it marks a CGI request, whose "Proxy:" header could
// have set HTTP_PROXY.
std::string proxy_from_environment(std::string_view scheme);

}  // namespace vakr::backend
