#include "test_service.h"

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#include <httplib.h>

#include <random>
#include <stdexcept>

namespace vakr::testing {
namespace {

// Raw OpenSSL handles; the TestService destructor frees both.
struct KeyAndCert {
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
};

void add_extension(X509* cert, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // Subject and issuer are both this certificate, which lets extensions such as the subject key
    // identifier be computed from it.
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (ext == nullptr)
        throw std::runtime_error("certificate extension");
    // The extension is added by copy, so the local one is freed straight after.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// A self-signed certificate for 127.0.0.1 that is also its own root.
KeyAndCert make_certificate() {
    KeyAndCert made;
    made.key = EVP_EC_gen("P-256");
    made.cert = X509_new();
    if (made.key == nullptr || made.cert == nullptr)
        throw std::runtime_error("certificate");
    // The version is zero-based, so 2 means X.509 v3, which the extensions below require.
    X509_set_version(made.cert, 2);
    // A fresh serial per certificate: each test service is a new issuer of the same name.
    ASN1_INTEGER_set(X509_get_serialNumber(made.cert),
                     static_cast<long>(std::random_device{}() & 0x7fffffff));
    // Validity starts one hour back, which allows for clock skew, and ends one day ahead.
    X509_gmtime_adj(X509_getm_notBefore(made.cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(made.cert), 24 * 3600);
    X509_NAME* name = X509_get_subject_name(made.cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("vakr test service"), -1, -1,
                               0);
    X509_set_issuer_name(made.cert, name);
    X509_set_pubkey(made.cert, made.key);
    // CA:TRUE and keyCertSign let the certificate act as its own trusted root, and the IP subject
    // alternative name makes it match 127.0.0.1.
    add_extension(made.cert, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(made.cert, NID_key_usage, "critical,digitalSignature,keyCertSign");
    add_extension(made.cert, NID_subject_alt_name, "IP:127.0.0.1");
    add_extension(made.cert, NID_subject_key_identifier, "hash");
    if (X509_sign(made.cert, made.key, EVP_sha256()) == 0)
        throw std::runtime_error("sign");
    return made;
}

// The memory BIO's data pointer lives only as long as the BIO, so the text is copied into the
// string before BIO_free.
std::string to_pem(X509* cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<std::size_t>(size));
    BIO_free(bio);
    return pem;
}

}  // namespace

struct TestService::Impl {
    KeyAndCert identity;
    std::unique_ptr<httplib::SSLServer> server;
    std::thread thread;

    mutable std::mutex mutex;
    std::condition_variable stopping_cv;
    bool stopping = false;
    std::map<std::pair<std::string, std::string>, Handler> routes;
    std::vector<ServiceRequest> requests;

    void handle(const httplib::Request& req, httplib::Response& res) {
        // A header the request lacks is read as an empty string.
        ServiceRequest seen{req.method,
                            req.path,
                            {},
                            req.get_header_value("Authorization"),
                            req.get_header_value("X-VAKR-Device")};
        // If a query name repeats, the last value in the request's parameter order wins.
        for (const auto& [name, value] : req.params)
            seen.query[name] = value;
        // The handler is copied under the lock, so on() may replace routes at the same time. It
        // runs after the lock is released, so a handler that blocks, for instance on a Gate, does
        // not stall other requests.
        Handler handler;
        {
            std::lock_guard lock(mutex);
            requests.push_back(seen);
            if (auto found = routes.find({req.method, req.path}); found != routes.end()) {
                handler = found->second;
            }
        }
        // Without a route the reply is 404 with body "{}".
        ServiceReply reply = handler ? handler(seen) : ServiceReply{404, "{}", {}, {}};
        if (reply.delay.count() > 0) {
            std::unique_lock lock(mutex);
            // While waiting, the mutex is released. The predicate ends the wait early once
            // stopping is set, so shutdown never sits out a long delay.
            stopping_cv.wait_for(lock, reply.delay, [&] { return stopping; });
        }
        res.status = reply.status;
        for (const auto& [name, value] : reply.headers)
            res.set_header(name, value);
        // The content type is always application/octet-stream, whatever the body holds.
        res.set_content(reply.body, "application/octet-stream");
    }
};

TestService::TestService() : impl_(std::make_unique<Impl>()) {
    impl_->identity = make_certificate();
    cert_pem_ = to_pem(impl_->identity.cert);
    impl_->server = std::make_unique<httplib::SSLServer>(impl_->identity.cert, impl_->identity.key);
    // A raw Impl pointer is safe to capture here because the server is reset before impl_ is
    // destroyed.
    auto handler = [impl = impl_.get()](const httplib::Request& req, httplib::Response& res) {
        impl->handle(req, res);
    };
    // Pooled client connections must not hold the service up for long when it stops.
    impl_->server->set_keep_alive_timeout(1);
    // A port that the system picks needs no reuse option: none at all, so that no other listener
    // can share it on either system (the library's default sets SO_REUSEPORT on Linux).
    impl_->server->set_socket_options([](socket_t) {});
    // The pattern ".*" sends every path to handle; only GET and POST are registered, so other
    // methods never reach it.
    impl_->server->Get(".*", handler);
    impl_->server->Post(".*", handler);
    // A result of zero or less means the bind failed.
    const int port = impl_->server->bind_to_any_port("127.0.0.1");
    if (port <= 0)
        throw std::runtime_error("test service: cannot listen");
    port_ = static_cast<std::uint16_t>(port);
    // listen_after_bind blocks on this thread until stop() is called.
    impl_->thread = std::thread([impl = impl_.get()] { impl->server->listen_after_bind(); });
    // stop() does nothing before the loop runs, so the destructor would wait for ever.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls every millisecond for up to ten seconds.
    while (!impl_->server->is_running()) {
        if (std::chrono::steady_clock::now() > limit)
            throw std::runtime_error("test service: no loop");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The order matters. Setting stopping and notifying first lets delayed handlers return, so stop()
// and join() can finish. The server is reset before the certificate and key it was built from are
// freed.
TestService::~TestService() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
    }
    impl_->stopping_cv.notify_all();
    impl_->server->stop();
    impl_->thread.join();
    impl_->server.reset();
    X509_free(impl_->identity.cert);
    EVP_PKEY_free(impl_->identity.key);
}

// A later call for the same method and path replaces the earlier handler.
void TestService::on(const std::string& method, const std::string& path, Handler handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->routes[{method, path}] = std::move(handler);
}

void TestService::reply(const std::string& method, const std::string& path, ServiceReply answer) {
    // The answer is moved into the lambda, and each request gets a copy of it.
    on(method, path, [answer = std::move(answer)](const ServiceRequest&) { return answer; });
}

std::string TestService::origin() const {
    return "https://127.0.0.1:" + std::to_string(port_);
}

backend::ApiClient TestService::client(std::chrono::milliseconds request_timeout) const {
    backend::HttpClientOptions options;
    options.request_timeout = request_timeout;
    // The connect time-out is the request time-out capped at three seconds: 10 s gives 3 s, and
    // 500 ms stays 500 ms.
    options.connect_timeout =
        std::min<std::chrono::milliseconds>(request_timeout, std::chrono::seconds(3));
    options.trusted_roots_pem = cert_pem_;
    auto http = backend::HttpClient::create(std::move(options));
    if (!http)
        throw std::runtime_error("test client: " + http.error());
    return backend::ApiClient{"api", origin(), std::move(*http)};
}

std::vector<ServiceRequest> TestService::requests() const {
    std::lock_guard lock(impl_->mutex);
    // A copy is returned, so the caller can read it without holding the lock.
    return impl_->requests;
}

std::size_t TestService::count(const std::string& path) const {
    std::lock_guard lock(impl_->mutex);
    std::size_t n = 0;
    // Only the exact path is matched, for any method; the query is not part of path.
    for (const auto& r : impl_->requests)
        n += r.path == path ? 1 : 0;
    return n;
}

void TestService::clear_requests() {
    std::lock_guard lock(impl_->mutex);
    impl_->requests.clear();
}

}  // namespace vakr::testing
