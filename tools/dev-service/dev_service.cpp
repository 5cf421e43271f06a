/*
 * Runs a loopback HTTPS service for sign-in, the font catalogue and font downloads, with all its
 * state in Impl under one mutex. Each request reaches a route from route_all and goes through
 * serve. serve records it, takes any switch set for that route by set_reply, and either runs the
 * route's handler or answers as the switch says, then adds the switch's headers and fault. Sign-in
 * goes from authorize, approved by authorize_mode or by the posted form, to a one-time code that
 * handle_token exchanges for a bearer token; the catalogue and font-file routes need that token.
 * start loads fixtures, sets up TLS and binds before the listening thread starts; stop wakes
 * paused handlers and joins that thread.
 */
#include "dev-service/dev_service.h"

#include <httplib.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "dev-service/encoding.h"
#include "dev-service/own_port.h"

namespace vakr::devservice {

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Once this many requests are recorded, record drops the rest, so requests() and count() see at
// most the first 10000.
constexpr std::size_t kMaxRecorded = 10000;
// A kept-alive connection holds a worker while it is idle (up to keep_alive_seconds): with the
// library's default (eight, or one per core beyond that), eight idle clients left the next one
// waiting until its own time-out.
constexpr std::size_t kWorkers = 64;
// How long a code from approve can still be exchanged; handle_token measures it on the steady
// clock.
constexpr auto kCodeLifetime = std::chrono::minutes(10);

// A path that cannot be opened gives empty text rather than an error; callers check that the file
// exists first.
std::string read_whole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// 24 random bytes from OpenSSL become 32 base64url characters (eight groups of three bytes, so no
// padding); codes and tokens are built on it.
std::string random_text() {
    unsigned char bytes[24];
    RAND_bytes(bytes, sizeof bytes);
    return base64url(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

std::string json_error(const std::string& text) {
    return json{{"error", text}}.dump();
}

// The query pairs of a target in their order, decoded.
std::vector<std::pair<std::string, std::string>> query_pairs(const std::string& target) {
    std::vector<std::pair<std::string, std::string>> pairs;
    // Without a '?' there are no pairs, which handle_free takes as a request for the list.
    auto mark = target.find('?');
    if (mark == std::string::npos)
        return pairs;
    std::string query = target.substr(mark + 1);
    std::size_t start = 0;
    // Splits on '&', then on the first '='. Empty parts are skipped and a part without '=' gets an
    // empty value, so "a=1&&b" gives (a,1),(b,""). Running while start <= size also takes the last
    // part; a trailing '&' leaves an empty part, which is skipped. Keys and values are
    // percent-decoded with '+' read as a space.
    while (start <= query.size()) {
        auto end = query.find('&', start);
        if (end == std::string::npos)
            end = query.size();
        std::string part = query.substr(start, end - start);
        if (!part.empty()) {
            auto eq = part.find('=');
            std::string key = part.substr(0, eq);
            std::string value = eq == std::string::npos ? "" : part.substr(eq + 1);
            pairs.emplace_back(httplib::detail::decode_url(key, true),
                               httplib::detail::decode_url(value, true));
        }
        start = end + 1;
    }
    return pairs;
}

// Escapes the five characters that are special in HTML text and in quoted attribute values, since
// form_page puts text into both.
std::string html_escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Letters, digits, '-' and '_' only; the empty string passes, so callers check the length
// themselves.
bool is_base64url(const std::string& text) {
    for (char c : text) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_')
            return false;
    }
    return true;
}

// Counts UTF-8 code points by skipping continuation bytes (10xxxxxx): "字a" is four bytes and
// counts as 2. It bounds device_name at 60 characters.
std::size_t char_count(const std::string& text) {
    std::size_t n = 0;
    for (unsigned char c : text)
        n += (c & 0xC0) != 0x80;
    return n;
}

// What approve keeps of one sign-in, keyed by its code, for handle_token to hold the exchange
// against.
struct PendingCode {
    std::string email;
    std::string challenge;
    std::string redirect_uri;
    std::string device_id;
    std::chrono::steady_clock::time_point issued;
};

// A checked authorize request.
struct AuthorizeRequest {
    std::string redirect_uri;
    std::string state;
    std::string challenge;
    std::string device_id;
};

}  // namespace

// Every map and text below the mutex is touched only under it, except by load, which runs in start
// before the listening thread exists.
struct DevService::Impl {
    std::unique_ptr<httplib::SSLServer> server;
    std::thread thread;
    int port = 0;

    mutable std::mutex mutex;
    // Signalled by stop so that a pause in progress ends at once.
    std::condition_variable stopping_cv;
    bool stopping = false;

    std::map<Route, Reply> replies;
    AuthorizeMode authorize_mode;
    // Both lists are empty until fixtures or the set_ calls replace them.
    std::string catalogue_json = "[]";
    std::string free_fonts_json = "[]";
    std::map<std::string, std::string> fonts;
    std::map<std::string, Account> accounts;    // by e-mail
    std::map<std::string, std::string> tokens;  // token -> e-mail
    std::map<std::string, PendingCode> codes;   // code -> its sign-in
    std::vector<RecordedRequest> recorded;

    // --- fixtures -------------------------------------------------------------------------
    std::expected<void, std::string> load(const fs::path& dir) {
        // An empty path means no fixtures, and the service starts with its defaults.
        if (dir.empty())
            return {};
        if (!fs::is_directory(dir))
            return std::unexpected("no fixture folder " + dir.string());
        try {
            if (fs::is_directory(dir / "fonts")) {
                for (const auto& entry : fs::directory_iterator(dir / "fonts")) {
                    if (entry.path().extension() == ".ttf") {
                        fonts[entry.path().stem().string()] = read_whole(entry.path());
                    }
                }
            }
            // Files kept elsewhere (the front-end's demonstration fonts), by id.
            if (fs::exists(dir / "font-files.json")) {
                // An object of id to path, relative to the fixture folder. An id here replaces a
                // font of the same id from fonts/, and a missing file fails the whole load.
                json files = json::parse(read_whole(dir / "font-files.json"));
                for (const auto& [id, path] : files.items()) {
                    fs::path file = dir / path.get<std::string>();
                    if (!fs::exists(file))
                        return std::unexpected("no font file " + file.string());
                    fonts[id] = read_whole(file);
                }
            }
            if (fs::exists(dir / "catalogue.json")) {
                // Kept as text and only checked to be JSON, so it is served byte for byte as
                // written.
                catalogue_json = read_whole(dir / "catalogue.json");
                if (!json::accept(catalogue_json))
                    return std::unexpected("catalogue.json is not JSON");
            }
            if (fs::exists(dir / "free-fonts.json")) {
                // Fonts must already be loaded: each object record naming a loaded font gets that
                // font's sha256 and byte count. Records that are not objects, already carry sha256
                // or name no loaded font stay as they are, and the list is written out again.
                json list = json::parse(read_whole(dir / "free-fonts.json"));
                for (auto& record : list) {
                    if (!record.is_object() || record.contains("sha256"))
                        continue;
                    auto id = record.value("id", std::string());
                    auto font = fonts.find(id);
                    if (font == fonts.end())
                        continue;
                    record["sha256"] = sha256_hex(font->second);
                    record["bytes"] = font->second.size();
                }
                free_fonts_json = list.dump();
            }
            if (fs::exists(dir / "accounts.json")) {
                // Each account needs email, password and accountId; a later entry with the same
                // e-mail replaces an earlier one.
                for (const auto& a : json::parse(read_whole(dir / "accounts.json"))) {
                    Account account{a.at("email").get<std::string>(),
                                    a.at("password").get<std::string>(),
                                    a.at("accountId").get<std::string>()};
                    accounts[account.email] = account;
                }
            }
            if (fs::exists(dir / "tokens.json")) {
                // Tokens issued in advance let tests call protected routes without signing in.
                for (const auto& t : json::parse(read_whole(dir / "tokens.json"))) {
                    tokens[t.at("accessToken").get<std::string>()] =
                        t.at("email").get<std::string>();
                }
            }
        } catch (const std::exception& e) {
            // Any parse error or missing member, which json's at throws for, ends the load with
            // one message, and start then fails.
            return std::unexpected(std::string("bad fixtures: ") + e.what());
        }
        return {};
    }

    // --- the switches -----------------------------------------------------------------------
    std::optional<Reply> take_reply(Route route) {
        // A switch with times above 0 is used up: times 2 answers two requests and is removed on
        // the second. Times 0 or less stays until it is replaced or cleared. The reply is copied
        // before the count-down, so the caller gets it whole.
        std::lock_guard lock(mutex);
        auto it = replies.find(route);
        if (it == replies.end())
            return std::nullopt;
        Reply reply = it->second;
        if (it->second.times > 0 && --it->second.times == 0)
            replies.erase(it);
        return reply;
    }

    void pause(std::chrono::milliseconds delay) {
        // Sleeps up to delay but wakes as soon as stop sets stopping, so a delay or stall never
        // holds up shutdown for its full length; a delay of zero or less returns without locking.
        if (delay.count() <= 0)
            return;
        std::unique_lock lock(mutex);
        stopping_cv.wait_for(lock, delay, [&] { return stopping; });
    }

    void record(Route route, const httplib::Request& req) {
        // The record is built outside the lock and only the append holds it. Header names are
        // lower-cased, so tests can look them up whatever spelling the client used.
        RecordedRequest r;
        r.route = route;
        if (req.ssl != nullptr)
            r.tls_version = SSL_get_version(req.ssl);
        r.method = req.method;
        r.version = req.version;
        r.remote_port = req.remote_port;
        r.target = req.target;
        for (const auto& [name, value] : req.headers) {
            // The server library files the peer's addresses among the headers; they were not sent.
            if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
                name == "LOCAL_PORT") {
                continue;
            }
            std::string lower = name;
            for (auto& c : lower)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            r.headers.emplace(lower, value);
        }
        r.body = req.body;
        std::lock_guard lock(mutex);
        if (recorded.size() < kMaxRecorded)
            recorded.push_back(std::move(r));
    }

    // Runs the normal handler unless a switch answers instead, then applies the switch's fault.
    void serve(Route route, const httplib::Request& req, httplib::Response& res,
               const std::function<void(const httplib::Request&, httplib::Response&)>& normal) {
        record(route, req);
        auto reply = take_reply(route);
        if (reply)
            pause(reply->delay);
        // A switch replaces the handler's answer only when it sets status, body or body_size. A
        // switch with only a delay, headers or a fault lets the normal handler answer and then
        // changes that answer; {fault: sha_missing} on font_file, for example, serves the real
        // font without its digest header.
        bool replaced = reply && (reply->status || reply->body || reply->body_size);
        if (!replaced) {
            normal(req, res);
        } else {
            res.status = reply->status.value_or(200);
            // body_size wins over body and gives that many 'x' bytes, whatever size is needed.
            std::string body = reply->body_size ? std::string(*reply->body_size, 'x')
                                                : reply->body.value_or(std::string());
            res.set_content(std::move(body), reply->content_type);
        }
        // Without a switch nothing more is done; with one, its headers and fault apply to either
        // kind of answer.
        if (!reply)
            return;
        for (const auto& [name, value] : reply->headers)
            res.set_header(name, value);
        apply_fault(reply->fault, res);
    }

    // sha_wrong puts in the digest of the body with extra bytes appended: well-formed hex that is
    // not the body's own digest. The last four faults go on to stream the body through a provider.
    void apply_fault(Fault fault, httplib::Response& res) {
        switch (fault) {
            case Fault::none:
                return;
            case Fault::sha_wrong:
                res.headers.erase("X-Font-SHA256");
                res.set_header("X-Font-SHA256", sha256_hex(res.body + "other"));
                return;
            case Fault::sha_missing:
                res.headers.erase("X-Font-SHA256");
                return;
            case Fault::truncated:
            case Fault::dropped:
            case Fault::stalled:
            case Fault::no_length:
                break;
        }
        // The body moves into a shared string owned by the provider, because the provider is
        // called after this handler returns, while the answer is written. Content-Type is taken
        // out because the provider call sets it again from type, which defaults to
        // application/octet-stream.
        auto body = std::make_shared<std::string>(std::move(res.body));
        res.body.clear();
        std::string type = res.get_header_value("Content-Type");
        res.headers.erase("Content-Type");
        if (type.empty())
            type = "application/octet-stream";
        // No Content-Length, chunked instead: the first call writes everything from offset, and
        // the next call ends the stream, so the whole body arrives.
        if (fault == Fault::no_length) {
            res.set_chunked_content_provider(
                type, [body](std::size_t offset, httplib::DataSink& sink) {
                    if (offset < body->size()) {
                        sink.write(body->data() + offset, body->size() - offset);
                    } else {
                        sink.done();
                    }
                    return true;
                });
            return;
        }
        // Content-Length claims the body's size but at least 2, so even an empty or one-byte body
        // falls short. truncated writes the first half (7 of 15 bytes) and stops; dropped writes
        // nothing after the headers; stalled writes half, then waits 30 s or until stop before
        // ending.
        const bool half = fault != Fault::dropped;
        const bool stall = fault == Fault::stalled;
        res.set_content_provider(
            std::max<std::size_t>(body->size(), 2), type,
            [this, body, half, stall](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                if (half && offset == 0)
                    sink.write(body->data(), body->size() / 2);
                if (stall)
                    pause(std::chrono::seconds(30));
                return false;  // ends the answer early and closes the connection
            });
    }

    // --- accounts and tokens ------------------------------------------------------------------
    std::optional<std::string> bearer_account(const httplib::Request& req) {
        // The token is everything after "Bearer ", the first 7 characters, matched with case; any
        // other scheme or an unknown token gives nullopt.
        auto header = req.get_header_value("Authorization");
        if (!header.starts_with("Bearer "))
            return std::nullopt;
        std::lock_guard lock(mutex);
        auto it = tokens.find(header.substr(7));
        if (it == tokens.end())
            return std::nullopt;
        return it->second;
    }

    std::string new_token(const std::string& email) {
        // A token is "tok_" and 32 random characters, mapped to its e-mail; the random text is
        // made before the lock is taken.
        std::string token = "tok_" + random_text();
        std::lock_guard lock(mutex);
        tokens[token] = email;
        return token;
    }

    // --- sign-in ------------------------------------------------------------------------------
    static std::expected<AuthorizeRequest, std::string> check_authorize(
        const std::vector<std::pair<std::string, std::string>>& pairs) {
        // The nine parameters must come exactly once and in this order. Names are compared by
        // position, so a reordered, missing or repeated parameter is refused, naming the position.
        static const std::vector<std::string> kKeys = {
            "response_type",         "client_id", "redirect_uri", "state",   "code_challenge",
            "code_challenge_method", "device_id", "device_name",  "platform"};
        if (pairs.size() != kKeys.size())
            return std::unexpected("expected exactly nine parameters");
        for (std::size_t i = 0; i < kKeys.size(); ++i) {
            if (pairs[i].first != kKeys[i]) {
                return std::unexpected("parameter " + std::to_string(i + 1) + " must be " +
                                       kKeys[i]);
            }
        }
        // v(i) is the value at position i, positions as in kKeys.
        const auto& v = [&](std::size_t i) -> const std::string& { return pairs[i].second; };
        if (v(0) != "code")
            return std::unexpected("response_type must be code");
        if (v(1) != "vakr-font-manager")
            return std::unexpected("unknown client_id");
        const std::string& redirect = v(2);
        static const std::string kPrefix = "http://127.0.0.1:";
        if (!redirect.starts_with(kPrefix) || !redirect.ends_with("/callback")) {
            return std::unexpected("redirect_uri must be a loopback /callback address");
        }
        std::string port = redirect.substr(kPrefix.size(), redirect.size() - kPrefix.size() - 9);
        // At most five digits before stoi keeps the value in int range; 0 and values over 65535
        // are refused, and leading zeros pass, so "00080" is port 80.
        if (port.empty() || port.size() > 5 ||
            port.find_first_not_of("0123456789") != std::string::npos || std::stoi(port) == 0 ||
            std::stoi(port) > 65535) {
            return std::unexpected("redirect_uri has no valid port");
        }
        if (v(3).empty())
            return std::unexpected("state is empty");
        // 43 characters is the length of a 32-byte SHA-256 digest in base64url without padding,
        // which is what S256 produces.
        if (v(4).size() != 43 || !is_base64url(v(4))) {
            return std::unexpected("code_challenge must be 43 base64url characters");
        }
        if (v(5) != "S256")
            return std::unexpected("code_challenge_method must be S256");
        if (v(6).empty())
            return std::unexpected("device_id is empty");
        if (v(7).empty() || char_count(v(7)) > 60) {
            return std::unexpected("device_name must have 1 to 60 characters");
        }
        if (v(8) != "windows")
            return std::unexpected("unknown platform");
        // Only the values needed later are kept; the other parameters are checked and then
        // dropped.
        return AuthorizeRequest{redirect, v(3), v(4), v(6)};
    }

    std::string approve(const AuthorizeRequest& request, const std::string& email) {
        // The checks above leave redirect_uri as exactly prefix, digits and "/callback", with no
        // query of its own, so "?code=" starts the query. The code is stored under the lock before
        // the address is built.
        std::string code = "code_" + random_text();
        {
            std::lock_guard lock(mutex);
            codes[code] = PendingCode{email, request.challenge, request.redirect_uri,
                                      request.device_id, std::chrono::steady_clock::now()};
        }
        return request.redirect_uri + "?code=" + form_encode(code) +
               "&state=" + form_encode(request.state);
    }

    static std::string refuse(const AuthorizeRequest& request, const std::string& error) {
        // Changes no state: the error goes back to the redirect address with the same state, so
        // the client can match it to its request.
        return request.redirect_uri + "?error=" + form_encode(error) +
               "&state=" + form_encode(request.state);
    }

    // Where the page sends the browser, or nullopt when it shows the sign-in form.
    std::expected<std::optional<std::string>, std::string> authorize_target(
        const std::string& target) {
        auto request = check_authorize(query_pairs(target));
        if (!request)
            return std::unexpected(request.error());
        // The mode is copied under the lock and used after it is released, since approve takes the
        // same mutex, which cannot be locked twice.
        AuthorizeMode mode;
        {
            std::lock_guard lock(mutex);
            mode = authorize_mode;
        }
        // approve signs in as mode.email with no password; form leaves the choice to the page's
        // form and its POST.
        switch (mode.kind) {
            case AuthorizeMode::Kind::approve:
                return approve(*request, mode.email);
            case AuthorizeMode::Kind::deny:
                return refuse(*request, "access_denied");
            case AuthorizeMode::Kind::error:
                return refuse(*request, mode.error);
            case AuthorizeMode::Kind::form:
                return std::optional<std::string>();
        }
        // Reached only for a kind value outside the four above.
        return std::optional<std::string>();
    }

    static std::string form_page(const std::string& target, const std::string& message) {
        // The action repeats the query from its '?', so the POST is checked against the same nine
        // parameters. With no '?', min(npos, size) gives size and the substring is empty.
        std::string query = target.substr(std::min(target.find('?'), target.size()));
        return "<!doctype html><html lang=\"zh-HK\"><meta charset=\"utf-8\">"
               "<title>VAKR 登入（開發服務）</title><h1>VAKR 登入</h1>" +
               (message.empty() ? std::string() : "<p>" + html_escape(message) + "</p>") +
               "<form method=\"post\" action=\"/desktop/authorize" + html_escape(query) +
               "\"><label>電郵 <input name=\"email\" type=\"email\"></label>"
               "<label>密碼 <input name=\"password\" type=\"password\"></label>"
               "<button name=\"action\" value=\"login\">登入</button>"
               "<button name=\"action\" value=\"cancel\">取消</button></form></html>";
    }

    // Gives one of three answers: a 400 page for a bad request, a 302 to where the mode sends the
    // browser, or the sign-in form.
    void handle_authorize_get(const httplib::Request& req, httplib::Response& res) {
        auto target = authorize_target(req.target);
        if (!target) {
            res.status = 400;
            res.set_content("<!doctype html><p>" + html_escape(target.error()) + "</p>",
                            "text/html; charset=utf-8");
        } else if (*target) {
            res.set_redirect(**target, 302);
        } else {
            res.set_content(form_page(req.target, ""), "text/html; charset=utf-8");
        }
    }

    void handle_authorize_post(const httplib::Request& req, httplib::Response& res) {
        // The form's action carries the first query, so the parameters are checked again from the
        // target, while email, password and action come from the form fields.
        auto request = check_authorize(query_pairs(req.target));
        if (!request) {
            res.status = 400;
            res.set_content("<!doctype html><p>" + html_escape(request.error()) + "</p>",
                            "text/html; charset=utf-8");
            return;
        }
        // Cancel sends access_denied back to the client, as deny mode does.
        if (req.get_param_value("action") == "cancel") {
            res.set_redirect(refuse(*request, "access_denied"), 302);
            return;
        }
        std::string email = req.get_param_value("email");
        bool good = false;
        {
            std::lock_guard lock(mutex);
            auto it = accounts.find(email);
            good = it != accounts.end() && it->second.password == req.get_param_value("password");
        }
        // A wrong e-mail or password shows the form again, with status 200 and a message, not an
        // error status.
        if (!good) {
            res.status = 200;
            res.set_content(form_page(req.target, "電郵或密碼不正確"), "text/html; charset=utf-8");
            return;
        }
        res.set_redirect(approve(*request, email), 302);
    }

    void handle_token(const httplib::Request& req, httplib::Response& res) {
        auto refuse_with = [&](int status, const std::string& text) {
            res.status = status;
            res.set_content(json_error(text), "application/json");
        };
        // The header must match exactly: "application/json; charset=utf-8" gets 415.
        if (req.get_header_value("Content-Type") != "application/json") {
            return refuse_with(415, "Content-Type must be application/json");
        }
        json body;
        try {
            body = json::parse(req.body);
        } catch (const std::exception&) {
            return refuse_with(400, "body is not JSON");
        }
        static const char* kMembers[] = {"appVersion", "code",      "codeVerifier", "deviceId",
                                         "deviceName", "grantType", "platform",     "redirectUri"};
        // Exactly eight members, each a string: an extra, missing or non-string member is refused.
        if (!body.is_object() || body.size() != std::size(kMembers)) {
            return refuse_with(400, "expected an object of eight members");
        }
        for (const char* name : kMembers) {
            if (!body.contains(name) || !body[name].is_string()) {
                return refuse_with(400, std::string("missing string member ") + name);
            }
        }
        auto text = [&](const char* name) { return body[name].get<std::string>(); };
        if (text("grantType") != "authorization_code")
            return refuse_with(400, "unsupported grant");
        if (text("platform") != "windows")
            return refuse_with(400, "unknown platform");
        if (text("appVersion").empty() || text("deviceName").empty()) {
            return refuse_with(400, "appVersion and deviceName are required");
        }
        PendingCode code;
        {
            std::lock_guard lock(mutex);
            // The code is found and removed in one step under the lock, so two exchanges racing
            // for one code cannot both get it.
            auto it = codes.find(text("code"));
            if (it == codes.end()) {
                res.status = 400;
                res.set_content(json_error("授權碼無效或已使用"), "application/json");
                return;
            }
            code = it->second;
            codes.erase(it);  // a code is good for one exchange, right or wrong
        }
        // Expiry is checked after removal, so an expired code cannot be tried again.
        if (std::chrono::steady_clock::now() - code.issued > kCodeLifetime) {
            return refuse_with(400, "授權碼已過期");
        }
        if (text("redirectUri") != code.redirect_uri)
            return refuse_with(400, "redirectUri mismatch");
        // The verifier is hashed and encoded through s256_challenge, and the result must equal the
        // challenge that approve stored.
        if (s256_challenge(text("codeVerifier")) != code.challenge) {
            return refuse_with(400, "PKCE verification failed");
        }
        if (text("deviceId") != code.device_id)
            return refuse_with(400, "deviceId mismatch");
        std::string account_id;
        {
            std::lock_guard lock(mutex);
            auto it = accounts.find(code.email);
            // An e-mail with no account, as approve mode can sign in, gets "acct-" and the e-mail
            // as its id.
            account_id = it != accounts.end() ? it->second.account_id : "acct-" + code.email;
        }
        std::string token = new_token(code.email);
        res.set_content(
            json{{"accessToken", token}, {"accountId", account_id}, {"email", code.email}}.dump(),
            "application/json");
    }

    void handle_logout(const httplib::Request& req, httplib::Response& res) {
        auto header = req.get_header_value("Authorization");
        std::lock_guard lock(mutex);
        // The token is erased under the lock; a missing or unknown token gets 401, so a second
        // logout with the same token fails.
        if (!header.starts_with("Bearer ") || tokens.erase(header.substr(7)) == 0) {
            res.status = 401;
            res.set_content(json_error("登入已失效"), "application/json");
            return;
        }
        res.set_content("{\"ok\":true}", "application/json");
    }

    // On failure it writes the 401 answer itself; callers only return.
    bool authorised(const httplib::Request& req, httplib::Response& res) {
        if (bearer_account(req))
            return true;
        res.status = 401;
        res.set_content(json_error("登入已失效，請重新登入"), "application/json");
        return false;
    }

    void handle_catalogue(const httplib::Request& req, httplib::Response& res) {
        if (!authorised(req, res))
            return;
        std::lock_guard lock(mutex);
        res.set_content(catalogue_json, "application/json");
    }

    void send_font(const std::string& bytes, httplib::Response& res) {
        res.set_header("X-Font-SHA256", sha256_hex(bytes));
        res.set_content(bytes, "font/ttf");
    }

    void handle_font_file(const httplib::Request& req, httplib::Response& res) {
        if (!authorised(req, res))
            return;
        if (req.get_header_value("X-VAKR-Device").empty()) {
            res.status = 400;
            res.set_content(json_error("缺少裝置識別碼"), "application/json");
            return;
        }
        // The id is the route's regex group. A font is served only when the catalogue lists an
        // object with that id and a font with that id is loaded; a catalogue that does not parse
        // lists nothing. The catalogue is parsed again on each request, under the lock.
        std::string id = req.matches[1];
        std::optional<std::string> bytes;
        {
            std::lock_guard lock(mutex);
            bool listed = false;
            try {
                for (const auto& record : json::parse(catalogue_json)) {
                    listed = listed || (record.is_object() && record.value("id", "") == id);
                }
            } catch (const std::exception&) {
            }
            auto it = fonts.find(id);
            if (listed && it != fonts.end())
                bytes = it->second;
        }
        if (!bytes) {
            res.status = 404;
            res.set_content(json_error("找不到此字體"), "application/json");
            return;
        }
        send_font(*bytes, res);
    }

    void handle_free(const httplib::Request& req, httplib::Response& res) {
        // With no query the list is served. Otherwise exactly font then sha256 are needed, and the
        // digest is compared as text against sha256_hex, so a font changed since the list was read
        // gets 409.
        auto pairs = query_pairs(req.target);
        if (pairs.empty()) {
            std::lock_guard lock(mutex);
            res.set_content(free_fonts_json, "application/json");
            return;
        }
        if (pairs.size() != 2 || pairs[0].first != "font" || pairs[1].first != "sha256") {
            res.status = 400;
            res.set_content(json_error("expected the query font=…&sha256=…"), "application/json");
            return;
        }
        std::optional<std::string> bytes;
        {
            std::lock_guard lock(mutex);
            auto it = fonts.find(pairs[0].second);
            if (it != fonts.end())
                bytes = it->second;
        }
        if (!bytes) {
            res.status = 404;
            res.set_content(json_error("找不到此免費字體"), "application/json");
            return;
        }
        if (sha256_hex(*bytes) != pairs[1].second) {
            res.status = 409;
            res.set_content(json_error("字體版本已更新"), "application/json");
            return;
        }
        send_font(*bytes, res);
    }

    void route_all() {
        using H = std::function<void(const httplib::Request&, httplib::Response&)>;
        // Every route but the free one goes through serve with its Route, so recording and
        // switches apply to all of them alike.
        auto bind = [this](Route route, H normal) {
            return [this, route, normal](const httplib::Request& req, httplib::Response& res) {
                serve(route, req, res, normal);
            };
        };
        auto& s = *server;
        s.Get("/desktop/authorize",
              bind(Route::authorize, [this](auto& q, auto& r) { handle_authorize_get(q, r); }));
        s.Post("/desktop/authorize",
               bind(Route::authorize, [this](auto& q, auto& r) { handle_authorize_post(q, r); }));
        s.Post("/api/desktop/v1/auth/token",
               bind(Route::token, [this](auto& q, auto& r) { handle_token(q, r); }));
        s.Post("/api/desktop/v1/auth/logout",
               bind(Route::logout, [this](auto& q, auto& r) { handle_logout(q, r); }));
        s.Get("/api/desktop/v1/fonts",
              bind(Route::catalogue, [this](auto& q, auto& r) { handle_catalogue(q, r); }));
        // Ids of 1 to 64 such characters; any other path falls through to the catch-all.
        s.Get(R"(/api/desktop/v1/fonts/([A-Za-z0-9_-]{1,64})/file)",
              bind(Route::font_file, [this](auto& q, auto& r) { handle_font_file(q, r); }));
        s.Get("/api/free-desktop.php", [this](const httplib::Request& req, httplib::Response& res) {
            // The Route depends on whether the target has a query, so the list and file requests
            // are recorded and switched apart.
            Route route =
                req.target.find('?') == std::string::npos ? Route::free_list : Route::free_file;
            serve(route, req, res, [this](auto& q, auto& r) { handle_free(q, r); });
        });
        // Registered last: handlers are tried in order of registration, so only paths nothing else
        // matched get here, recorded as Route::other and open to switches too.
        auto other = bind(Route::other, [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content(json_error("not found"), "application/json");
        });
        s.Get(".*", other);
        s.Post(".*", other);
    }
};

std::expected<std::unique_ptr<DevService>, std::string> DevService::start(const Options& options) {
    auto impl = std::make_unique<Impl>();
    // Fixtures load first, so a bad folder fails before any port is taken.
    if (auto loaded = impl->load(options.fixtures); !loaded)
        return std::unexpected(loaded.error());
    // is_valid is false when the certificate or key cannot be loaded.
    impl->server = std::make_unique<httplib::SSLServer>(options.cert.c_str(), options.key.c_str());
    if (!impl->server->is_valid()) {
        return std::unexpected("cannot use the certificate " + options.cert.string() + " and key " +
                               options.key.string());
    }
    if (options.max_tls != TlsVersion::tls1_3) {
        // A service that stops at TLS 1.2, or one that speaks 1.1 alone, which OpenSSL allows
        // only at security level 0 (for a client's refusal).
        SSL_CTX* context = impl->server->ssl_context();
        // tls1_1 pins both bounds to TLS 1.1 and drops to security level 0; any other value below
        // 1.3 caps at TLS 1.2.
        const bool ancient = options.max_tls == TlsVersion::tls1_1;
        SSL_CTX_set_max_proto_version(context, ancient ? TLS1_1_VERSION : TLS1_2_VERSION);
        if (ancient) {
            SSL_CTX_set_min_proto_version(context, TLS1_1_VERSION);
            SSL_CTX_set_security_level(context, 0);
        }
    }
    // Loopback only: the service is a test and demo tool.
    impl->server->set_keep_alive_timeout(options.keep_alive_seconds);
    // Request bodies are limited to 1 MiB (1 << 20).
    impl->server->set_payload_max_length(1 << 20);
    impl->server->new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
    own_port(*impl->server);
    impl->route_all();
    // Port 0 takes any free port and reads it back; for a fixed port errno is saved right after
    // the failed bind, before building the message can change it.
    if (options.port == 0) {
        impl->port = impl->server->bind_to_any_port("127.0.0.1");
        if (impl->port <= 0)
            return std::unexpected("cannot listen on 127.0.0.1: " + bind_failure(errno, 0));
    } else {
        if (!impl->server->bind_to_port("127.0.0.1", options.port)) {
            const int error = errno;
            return std::unexpected("cannot listen on 127.0.0.1:" + std::to_string(options.port) +
                                   ": " + bind_failure(error, options.port));
        }
        impl->port = options.port;
    }
    // A raw pointer is captured: impl moves into DevService, but the server object stays where it
    // is.
    auto* server = impl->server.get();
    impl->thread = std::thread([server] { server->listen_after_bind(); });
    // Waits up to 500 × 2 ms = 1 s for the listener to run, then returns either way.
    for (int i = 0; i < 500 && !server->is_running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return std::unique_ptr<DevService>(new DevService(std::move(impl)));
}

DevService::DevService(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

DevService::~DevService() {
    stop();
}

// stopping is set and waiters are woken first, so a handler in a delay or a 30-second stall ends
// and the join does not wait it out. A second call finds the thread joined and only sets the flag
// again.
void DevService::stop() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
    }
    impl_->stopping_cv.notify_all();
    if (impl_->thread.joinable()) {
        impl_->server->stop();
        impl_->thread.join();
    }
}

int DevService::port() const {
    return impl_->port;
}

std::string DevService::origin() const {
    return "https://127.0.0.1:" + std::to_string(impl_->port);
}

// Replaces any earlier switch for the route, together with its remaining count.
void DevService::set_reply(Route route, Reply reply) {
    std::lock_guard lock(impl_->mutex);
    impl_->replies[route] = std::move(reply);
}

void DevService::clear_replies() {
    std::lock_guard lock(impl_->mutex);
    impl_->replies.clear();
}

void DevService::set_authorize_mode(AuthorizeMode mode) {
    std::lock_guard lock(impl_->mutex);
    impl_->authorize_mode = std::move(mode);
}

void DevService::set_catalogue_json(std::string json_text) {
    std::lock_guard lock(impl_->mutex);
    impl_->catalogue_json = std::move(json_text);
}

void DevService::set_free_fonts_json(std::string json_text) {
    std::lock_guard lock(impl_->mutex);
    impl_->free_fonts_json = std::move(json_text);
}

void DevService::put_font(const std::string& id, std::string bytes) {
    std::lock_guard lock(impl_->mutex);
    impl_->fonts[id] = std::move(bytes);
}

void DevService::add_account(Account account) {
    std::lock_guard lock(impl_->mutex);
    impl_->accounts[account.email] = std::move(account);
}

std::string DevService::issue_token(const std::string& email) {
    return impl_->new_token(email);
}

bool DevService::token_active(const std::string& token) const {
    std::lock_guard lock(impl_->mutex);
    return impl_->tokens.contains(token);
}

std::expected<std::string, std::string> DevService::authorize_redirect(const std::string& url) {
    // Runs the same choice as the GET page without a browser, on the target from
    // "/desktop/authorize?" on; in approve mode it stores a code just as a page visit does.
    auto path = url.find("/desktop/authorize?");
    if (path == std::string::npos)
        return std::unexpected("not an authorize address");
    auto target = impl_->authorize_target(url.substr(path));
    if (!target)
        return std::unexpected(target.error());
    if (!*target)
        return std::unexpected("the page shows the sign-in form");
    // Form mode is an error here, because no browser can fill in the form.
    return **target;
}

std::vector<RecordedRequest> DevService::requests() const {
    // A copy is made under the lock, so callers read it without holding the mutex.
    std::lock_guard lock(impl_->mutex);
    return impl_->recorded;
}

// Counts recorded requests only, so it stops growing at kMaxRecorded; clear_requests sets it back
// to zero.
std::size_t DevService::count(Route route) const {
    std::lock_guard lock(impl_->mutex);
    std::size_t n = 0;
    for (const auto& r : impl_->recorded)
        n += r.route == route;
    return n;
}

void DevService::clear_requests() {
    std::lock_guard lock(impl_->mutex);
    impl_->recorded.clear();
}

}  // namespace vakr::devservice
