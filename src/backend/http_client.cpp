#include "backend/http_client.h"

#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <mutex>
#include <vector>

#include "platform/environment.h"
#include "platform/socket.h"

namespace vakr::backend {

namespace {

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

std::string_view trim_ows(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                             text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

// A variable's value; none when it is unset or empty.
std::optional<std::string> env(const char* name) {
    auto value = platform::environment_variable(name);
    if (!value || value->empty())
        return std::nullopt;
    return value;
}

std::optional<std::string> first_env(const char* upper, const char* lower) {
    if (auto value = env(upper))
        return value;
    return env(lower);
}

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// What one transfer carries through libcurl's callbacks.
struct Transfer {
    ResponseSink* sink = nullptr;
    HttpHeaders headers;
    std::uint16_t status = 0;
    bool in_head = false;
    bool head_received = false;
    bool stopped = false;
};

// A status line starts a new header block (a 1xx answer is followed by another).
bool parse_status_line(std::string_view line, std::uint16_t& status) {
    if (!line.starts_with("HTTP/"))
        return false;
    auto space = line.find(' ');
    if (space == std::string_view::npos || line.size() < space + 4)
        return false;
    unsigned value = 0;
    auto digits = line.substr(space + 1, 3);
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || ptr != digits.data() + digits.size())
        return false;
    status = static_cast<std::uint16_t>(value);
    return true;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    std::string_view line(data, length);
    std::uint16_t status = 0;
    if (parse_status_line(line, status)) {
        transfer->status = status;
        transfer->headers.clear();
        transfer->in_head = true;
        return length;
    }
    if (!transfer->in_head)
        return length;
    if (trim_ows(line).empty()) {
        transfer->in_head = false;
        if (transfer->status < 200)
            return length;  // an interim answer; the final one follows
        transfer->head_received = true;
        if (!transfer->sink->on_head(transfer->status, transfer->headers)) {
            transfer->stopped = true;
            return 0;  // any other count aborts the transfer
        }
        return length;
    }
    auto colon = line.find(':');
    if (colon != std::string_view::npos) {
        transfer->headers.add(std::string(trim_ows(line.substr(0, colon))),
                              std::string(trim_ows(line.substr(colon + 1))));
    }
    return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    if (!transfer->sink->on_body(std::string_view(data, length))) {
        transfer->stopped = true;
        return CURL_WRITEFUNC_ERROR;
    }
    return length;
}

// Keep-alive probes every 15 s after 15 s idle, 3 probes (libcurl sets the first two itself,
// but not the count).
int on_socket(void*, curl_socket_t socket, curlsocktype purpose) {
    if (purpose == CURLSOCKTYPE_IPCXN) {
        platform::set_keepalive_probe_count(static_cast<platform::NativeSocket>(socket), 3);
    }
    return CURL_SOCKOPT_OK;
}

// A field name is a token: letters, digits and a few marks, never a space or ":".
bool is_header_name(std::string_view name) {
    static constexpr std::string_view kMarks = "!#$%&'*+-.^_`|~";
    if (name.empty())
        return false;
    for (char c : name) {
        const bool alnum =
            (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alnum && kMarks.find(c) == std::string_view::npos)
            return false;
    }
    return true;
}

// A field value may carry any byte but the controls (a tab excepted); a line break among them
// would start a header of the value's choosing.
bool is_header_value(std::string_view value) {
    for (char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && byte != '\t') || byte == 0x7f)
            return false;
    }
    return true;
}

// A store of every certificate in the PEM text, or null when there is none.
X509_STORE* parse_roots(const std::string& pem) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    if (bio == nullptr)
        return nullptr;
    X509_STORE* store = X509_STORE_new();
    std::size_t added = 0;
    while (store != nullptr) {
        X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
        if (cert == nullptr)
            break;
        added += X509_STORE_add_cert(store, cert) == 1;
        X509_free(cert);
    }
    BIO_free(bio);
    if (added == 0 && store != nullptr) {
        X509_STORE_free(store);
        store = nullptr;
    }
    return store;
}

}  // namespace

void HttpHeaders::add(std::string name, std::string value) {
    items_.push_back(HttpHeader{std::move(name), std::move(value)});
}

std::optional<std::string_view> HttpHeaders::find(std::string_view name) const {
    for (const auto& header : items_) {
        if (iequals(header.name, name))
            return std::string_view(header.value);
    }
    return std::nullopt;
}

std::string proxy_from_environment(std::string_view scheme) {
    std::optional<std::string> proxy;
    if (scheme == "https") {
        proxy = first_env("HTTPS_PROXY", "https_proxy");
    } else if (scheme == "http" && !platform::environment_variable("REQUEST_METHOD")) {
        proxy = first_env("HTTP_PROXY", "http_proxy");
    }
    if (!proxy)
        proxy = first_env("ALL_PROXY", "all_proxy");
    return proxy.value_or(std::string());
}

// The connection pool. Each pooled easy handle keeps at most one connection in its own cache,
// and a handle is idle from the end of its transfer until the next request takes it, so the
// pool knows how long each connection has been idle and can close it on time: libcurl itself
// only refuses to reuse an old connection. One share handle carries host name answers and TLS
// sessions between the handles, whichever thread sends the request.
struct HttpClient::Pool {
    using Instant = std::chrono::steady_clock::time_point;
    struct IdleHandle {
        CURL* easy = nullptr;
        Instant since;
    };

    CURLSH* share = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
    // The roots, parsed once: every new TLS connection shares this store instead of reading the
    // whole bundle again.
    X509_STORE* roots = nullptr;
    std::mutex idle_mutex;
    std::vector<IdleHandle> idle;  // the longest idle first

    ~Pool() {
        for (const IdleHandle& handle : idle)
            curl_easy_cleanup(handle.easy);  // closes its connection
        if (share != nullptr)
            curl_share_cleanup(share);
        if (roots != nullptr)
            X509_STORE_free(roots);
    }

    // The handle idle for the shortest time, whose connection is the likeliest to be alive, or a
    // new one; null when libcurl cannot make one.
    CURL* take() {
        {
            std::lock_guard lock(idle_mutex);
            if (!idle.empty()) {
                CURL* easy = idle.back().easy;
                idle.pop_back();
                return easy;
            }
        }
        return curl_easy_init();
    }

    // Keeps the handle and its connection for the next request. Its options still point into
    // the finished request, so they are cleared; the connection and the share stay.
    void give_back(CURL* easy) {
        curl_easy_reset(easy);
        std::lock_guard lock(idle_mutex);
        idle.push_back(IdleHandle{easy, std::chrono::steady_clock::now()});
    }

    void close_idle(std::chrono::seconds age) {
        std::vector<CURL*> expired;
        {
            std::lock_guard lock(idle_mutex);
            const Instant cut = std::chrono::steady_clock::now() - age;
            auto young = std::find_if(idle.begin(), idle.end(),
                                      [&](const IdleHandle& handle) { return handle.since > cut; });
            for (auto it = idle.begin(); it != young; ++it)
                expired.push_back(it->easy);
            idle.erase(idle.begin(), young);
        }
        // Outside the lock: closing sends the TLS close alert.
        for (CURL* easy : expired)
            curl_easy_cleanup(easy);
    }

    // Puts the built-in roots into each TLS context libcurl makes, in place of any other store.
    static CURLcode use_roots(CURL*, void* ssl_ctx, void* user) {
        auto* pool = static_cast<Pool*>(user);
        SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(ssl_ctx), pool->roots);
        return CURLE_OK;
    }

    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<Pool*>(user)->locks[static_cast<std::size_t>(data)].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user) {
        static_cast<Pool*>(user)->locks[static_cast<std::size_t>(data)].unlock();
    }
};

Result<std::shared_ptr<HttpClient>> HttpClient::create(HttpClientOptions options) {
    global_init();
    if (options.trusted_roots_pem.empty())
        return fail("no trusted roots");
    auto pool = std::make_unique<Pool>();
    pool->roots = parse_roots(options.trusted_roots_pem);
    if (pool->roots == nullptr)
        return fail("no usable trusted roots");
    pool->share = curl_share_init();
    if (pool->share == nullptr)
        return fail("curl_share_init failed");
    bool good =
        curl_share_setopt(pool->share, CURLSHOPT_LOCKFUNC, &Pool::lock) == CURLSHE_OK &&
        curl_share_setopt(pool->share, CURLSHOPT_UNLOCKFUNC, &Pool::unlock) == CURLSHE_OK &&
        curl_share_setopt(pool->share, CURLSHOPT_USERDATA, pool.get()) == CURLSHE_OK &&
        curl_share_setopt(pool->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK &&
        curl_share_setopt(pool->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK;
    if (!good)
        return fail("curl_share_setopt failed");
    return std::shared_ptr<HttpClient>(new HttpClient(std::move(options), std::move(pool)));
}

HttpClient::HttpClient(HttpClientOptions options, std::unique_ptr<Pool> pool)
    : options_(std::move(options)), pool_(std::move(pool)) {}

HttpClient::~HttpClient() = default;

TransferOutcome HttpClient::perform(const HttpRequest& request, ResponseSink& sink) {
    TransferOutcome outcome;
    // Header texts may carry values from outside (a token the service issued): a line break in
    // one would add headers of its choosing, so a request with a malformed field is not sent.
    for (const auto& header : request.headers) {
        if (!is_header_name(header.name) || !is_header_value(header.value)) {
            outcome.detail = "malformed header field";
            return outcome;
        }
    }
    CURL* easy = pool_->take();
    if (easy == nullptr) {
        outcome.detail = "curl_easy_init failed";
        return outcome;
    }
    Transfer transfer;
    transfer.sink = &sink;

    curl_slist* headers = nullptr;
    // libcurl would add its own Accept, for bodies "Expect: 100-continue" and for a POST a form
    // Content-Type; the program sends exactly its own headers.
    headers = curl_slist_append(headers, "accept: */*");
    headers = curl_slist_append(headers, "Expect:");
    const bool has_content_type = std::ranges::any_of(
        request.headers,
        [](const HttpHeader& header) { return iequals(header.name, "Content-Type"); });
    if (!has_content_type)
        headers = curl_slist_append(headers, "Content-Type:");
    for (const auto& header : request.headers) {
        std::string line = header.name + ": " + header.value;
        headers = curl_slist_append(headers, line.c_str());
    }

    std::string scheme = request.url.substr(0, request.url.find(':'));
    std::string proxy = proxy_from_environment(scheme);
    const std::optional<std::string> no_proxy = first_env("NO_PROXY", "no_proxy");
    curl_blob roots{};
    roots.data = const_cast<char*>(options_.trusted_roots_pem.data());
    roots.len = options_.trusted_roots_pem.size();
    roots.flags = CURL_BLOB_NOCOPY;
    auto timeout = request.timeout.value_or(options_.request_timeout);

    CURLcode set = CURLE_OK;
    auto opt = [&](CURLoption option, auto value) {
        if (set == CURLE_OK)
            set = curl_easy_setopt(easy, option, value);
    };
    opt(CURLOPT_SHARE, pool_->share);
    opt(CURLOPT_URL, request.url.c_str());
    opt(CURLOPT_PROTOCOLS_STR, "http,https");
    opt(CURLOPT_NOSIGNAL, 1L);
    opt(CURLOPT_FOLLOWLOCATION, 0L);
    opt(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    opt(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2) |
                                static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_3));
    opt(CURLOPT_SSL_VERIFYPEER, 1L);
    opt(CURLOPT_SSL_VERIFYHOST, 2L);
    // Only the built-in roots: no bundle file, no certificate folder of the system.
    opt(CURLOPT_CAINFO, static_cast<const char*>(nullptr));
    opt(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    opt(CURLOPT_SSL_CTX_FUNCTION, &Pool::use_roots);
    opt(CURLOPT_SSL_CTX_DATA, pool_.get());
    opt(CURLOPT_PROXY_CAINFO, static_cast<const char*>(nullptr));
    opt(CURLOPT_PROXY_CAPATH, static_cast<const char*>(nullptr));
    opt(CURLOPT_PROXY_CAINFO_BLOB, &roots);
    // An empty proxy text stops libcurl from reading the environment itself.
    opt(CURLOPT_PROXY, proxy.c_str());
    if (no_proxy)
        opt(CURLOPT_NOPROXY, no_proxy->c_str());
    opt(CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
    opt(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    opt(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connect_timeout.count()));
    opt(CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    opt(CURLOPT_HAPPY_EYEBALLS_TIMEOUT_MS, 300L);
    opt(CURLOPT_MAXAGE_CONN, static_cast<long>(options_.idle_connection_age.count()));
    opt(CURLOPT_MAXCONNECTS, 1L);  // one connection per pooled handle, so its idle time is known
    opt(CURLOPT_TCP_KEEPALIVE, 1L);
    opt(CURLOPT_TCP_KEEPIDLE, 15L);
    opt(CURLOPT_TCP_KEEPINTVL, 15L);
    opt(CURLOPT_SOCKOPTFUNCTION, &on_socket);
    opt(CURLOPT_HTTPHEADER, headers);
    opt(CURLOPT_HEADERFUNCTION, &on_header);
    opt(CURLOPT_HEADERDATA, &transfer);
    opt(CURLOPT_WRITEFUNCTION, &on_body);
    opt(CURLOPT_WRITEDATA, &transfer);
    if (request.method == "GET") {
        opt(CURLOPT_HTTPGET, 1L);
    } else if (request.method == "POST") {
        opt(CURLOPT_POST, 1L);
    } else {
        opt(CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    if (request.body) {
        opt(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
        opt(CURLOPT_POSTFIELDS, request.body->data());
    } else if (request.method == "POST") {
        opt(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
        opt(CURLOPT_POSTFIELDS, "");
    }

    if (set != CURLE_OK) {
        outcome.detail = curl_easy_strerror(set);
    } else {
        CURLcode result = curl_easy_perform(easy);
        outcome.head_received = transfer.head_received;
        if (transfer.stopped) {
            outcome.end = TransferEnd::stopped;
        } else if (result == CURLE_OK && transfer.head_received) {
            outcome.end = TransferEnd::complete;
        } else {
            outcome.end = TransferEnd::failed;
            outcome.detail = curl_easy_strerror(result);
        }
    }
    pool_->give_back(easy);
    curl_slist_free_all(headers);
    return outcome;
}

void HttpClient::close_idle_connections() {
    pool_->close_idle(options_.idle_connection_age);
}

}  // namespace vakr::backend
