#pragma once
// A local stand-in for the web font service: HTTPS on 127.0.0.1, the six desktop requests, the
// browser sign-in page with PKCE, answered from a folder of fixtures. Tests run it in-process
// (port 0, then port()); `vakr-dev-service` runs it for the demo. A Windows test binary, which runs
// under Wine, gets the same class as a client of `vakr-dev-service --control`, which runs each
// service natively (remote_dev_service.cpp; paths are given as the test sees them).
//
// Fixture folder (every file optional):
//   catalogue.json   JSON array served as the catalogue
//   free-fonts.json  JSON array served as the free-font list; a record without "sha256" gets the
//                    digest and size of its file filled in
//   fonts/<id>.ttf   the file of a catalogue or free font
//   font-files.json  {"<id>": "path relative to the folder", ...} for files kept elsewhere
//   accounts.json    [{"email": ..., "password": ..., "accountId": ...}]
//   tokens.json      [{"accessToken": ..., "email": ...}] tokens issued before the start

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vakr::devservice {

enum class Route {
    authorize,  // GET/POST /desktop/authorize (the browser's sign-in page)
    token,      // POST /api/desktop/v1/auth/token
    logout,     // POST /api/desktop/v1/auth/logout
    catalogue,  // GET /api/desktop/v1/fonts
    font_file,  // GET /api/desktop/v1/fonts/<id>/file
    free_list,  // GET /api/free-desktop.php
    free_file,  // GET /api/free-desktop.php?font=<id>&sha256=<hex>
    other,      // anything else
};

enum class Fault {
    none,
    truncated,    // declares the full length, sends half of the body, closes
    dropped,      // sends the status line and headers, then closes without a body
    stalled,      // sends half of the body, then nothing until the service stops (at most 30 s)
    no_length,    // sends the body without a Content-Length (chunked)
    sha_wrong,    // font answers: X-Font-SHA256 of other bytes
    sha_missing,  // font answers: no X-Font-SHA256
};

// A switch for the next requests of one route. Unset fields keep the normal answer.
struct Reply {
    std::optional<int> status;
    std::optional<std::string> body;
    std::optional<std::size_t> body_size;  // a body of that many filler bytes instead
    std::string content_type = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
    std::chrono::milliseconds delay{0};  // before answering (ends early when the service stops)
    Fault fault = Fault::none;
    int times = -1;  // how many requests it serves; -1: until cleared
};

// What the sign-in page does with a valid authorize request.
struct AuthorizeMode {
    enum class Kind { form, approve, deny, error } kind = Kind::form;
    std::string email;  // approve: the account that signs in
    std::string error;  // error: the value of the "error" parameter
};

struct Account {
    std::string email;
    std::string password;
    std::string account_id;
};

struct RecordedRequest {
    Route route = Route::other;
    std::string tls_version;  // as OpenSSL names it: "TLSv1.3"
    std::string method;
    std::string version;   // "HTTP/1.1"
    int remote_port = -1;  // the client's end of the connection (the same when reused)
    std::string target;    // path and query as sent
    std::multimap<std::string, std::string> headers;  // names in lower case
    std::string body;
};

// The highest TLS version a service speaks; older than 1.2 only for tests of a client's refusal.
enum class TlsVersion { tls1_1, tls1_2, tls1_3 };

struct Options {
    int port = 0;  // 0: a free port chosen by the system
    std::filesystem::path fixtures;
    std::filesystem::path cert;  // PEM server certificate (with its chain)
    std::filesystem::path key;   // PEM private key
    // How long an idle connection is kept open; stopping waits for idle connections to end.
    int keep_alive_seconds = 5;
    TlsVersion max_tls = TlsVersion::tls1_3;
};

class DevService {
  public:
    static std::expected<std::unique_ptr<DevService>, std::string> start(const Options& options);
    ~DevService();
    DevService(const DevService&) = delete;
    DevService& operator=(const DevService&) = delete;

    void stop();
    int port() const;
    std::string origin() const;  // "https://127.0.0.1:<port>"

    void set_reply(Route route, Reply reply);
    void clear_replies();
    void set_authorize_mode(AuthorizeMode mode);

    void set_catalogue_json(std::string json);
    void set_free_fonts_json(std::string json);
    void put_font(const std::string& id, std::string bytes);
    void add_account(Account account);
    // A token for the account, as if it had signed in.
    std::string issue_token(const std::string& email);
    bool token_active(const std::string& token) const;

    // The browser's part of a sign-in: what the page at that authorize address answers, as the
    // address it redirects to, or the reason it refused (for tests without a browser).
    std::expected<std::string, std::string> authorize_redirect(const std::string& url);

    std::vector<RecordedRequest> requests() const;
    std::size_t count(Route route) const;
    void clear_requests();

    struct Impl;

  private:
    explicit DevService(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// The standard base64url (no padding) of SHA-256, as PKCE's S256 method defines it.
std::string s256_challenge(const std::string& verifier);
std::string sha256_hex(const std::string& bytes);

}  // namespace vakr::devservice
