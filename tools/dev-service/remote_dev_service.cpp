// The dev service of a Windows test binary: the test runs under Wine, and its services run
// natively in the control process of `vakr-dev-service --control` (wire.h), which CTest starts
// before the tests that need it. Paths go over as the build machine names them.

// httplib brings winsock2.h, which must come before windows.h.
#include <httplib.h>
#include <windows.h>

#include <fstream>
#include <mutex>
#include <stdexcept>

#include "dev-service/dev_service.h"
#include "dev-service/encoding.h"
#include "dev-service/wire.h"

namespace vakr::devservice {

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// The build machine's name of a path, through Wine's own export (Windows has no such thing).
std::expected<std::string, std::string> unix_path(const fs::path& path) {
    if (path.empty())
        return std::string();
    using Convert = char* (*)(const wchar_t*);
    // The static caches the looked-up function once per process, so every later call takes the
    // same branch; the pointer is null when kernel32 exports no such name.
    static const auto convert = reinterpret_cast<Convert>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (convert == nullptr)
        return std::unexpected("the dev service runs beside Wine only, and this is not Wine");
    const std::wstring absolute = fs::absolute(path).native();
    // The returned name lives on the process heap; it is copied into out and then freed.
    char* name = convert(absolute.c_str());
    if (name == nullptr)
        return std::unexpected("Wine has no build-machine name for " + path.string());
    std::string out = name;
    HeapFree(GetProcessHeap(), 0, name);
    return out;
}

// Reads the port that the control process wrote to its port file. A missing file, a non-number or
// a port of zero or below gives an error that says how to start the process.
std::expected<int, std::string> control_port() {
    const fs::path file = fs::path(VAKR_DEV_SERVICE_CONTROL_DIR) / "port";
    std::ifstream in(file);
    int port = 0;
    in >> port;
    if (!in || port <= 0) {
        return std::unexpected("no dev service control process (" + file.string() +
                               "): ctest starts it, or vakr-dev-service --control");
    }
    return port;
}

// Prefers the control process's own "error" string. A failed transport gives httplib's error text,
// and a body that is not JSON with a string "error" gives only the status.
std::string error_of(const httplib::Result& answer) {
    if (!answer)
        return "control call failed: " + httplib::to_string(answer.error());
    try {
        return json::parse(answer->body).at("error").get<std::string>();
    } catch (const std::exception&) {
        return "control call answered " + std::to_string(answer->status);
    }
}

}  // namespace

struct DevService::Impl {
    // With keep-alive, all of one service's calls share a single connection to the control
    // process.
    Impl(int control, int service_id, int service_port)
        : client("127.0.0.1", control), id(service_id), port(service_port) {
        client.set_keep_alive(true);
        // Stopping waits for the service's idle connections to end.
        client.set_read_timeout(std::chrono::seconds(60));
    }

    // One call at a time on the one connection; the answer's body, or an exception that the
    // test reports (a broken control process is no result of the code under test).
    std::string call(const std::string& method, const std::string& path,
                     const std::string& body = {}, const char* type = "application/json") {
        // Every call is addressed under the id that the control process returned at start; e.g. id
        // 3 with path /stop goes to /services/3/stop.
        const std::string full = "/services/" + std::to_string(id) + path;
        // Every method, const ones included, shares the one client and its connection, so calls
        // are serialised here.
        std::lock_guard lock(mutex);
        httplib::Result answer = method == "GET"      ? client.Get(full)
                                 : method == "PUT"    ? client.Put(full, body, type)
                                 : method == "DELETE" ? client.Delete(full)
                                                      : client.Post(full, body, type);
        // Any non-200 answer becomes a runtime_error, so the callers only ever parse success
        // bodies.
        if (!answer || answer->status != 200)
            throw std::runtime_error("dev service " + method + " " + path + ": " +
                                     error_of(answer));
        return answer->body;
    }

    json call_json(const std::string& method, const std::string& path, const json& body) {
        return json::parse(call(method, path, body.dump()));
    }

    std::mutex mutex;
    httplib::Client client;
    int id;
    int port;
    // Set before the stop request is sent, so stop posts at most once even when that request
    // throws.
    bool stopped = false;
};

// The control process opens the fixtures, certificate and key itself, natively, so their paths are
// sent as build-machine names. The answer's id and port identify the new service for every later
// call.
std::expected<std::unique_ptr<DevService>, std::string> DevService::start(const Options& options) {
    auto control = control_port();
    if (!control)
        return std::unexpected(control.error());
    auto fixtures = unix_path(options.fixtures);
    auto cert = unix_path(options.cert);
    auto key = unix_path(options.key);
    for (const auto* mapped : {&fixtures, &cert, &key}) {
        if (!*mapped)
            return std::unexpected(mapped->error());
    }
    // The Options go through their JSON conversion first; the three path fields are then
    // overwritten with the translated names.
    json body = options;
    body["fixtures"] = *fixtures;
    body["cert"] = *cert;
    body["key"] = *key;

    // A one-off client is used here, because the Impl and its kept-alive client exist only once
    // the id is known.
    httplib::Client client("127.0.0.1", *control);
    auto answer = client.Post("/services", body.dump(), "application/json");
    if (!answer || answer->status != 200)
        return std::unexpected(error_of(answer));
    // An answer without an integer id or port becomes an error value instead of an exception
    // escaping start.
    try {
        const json started = json::parse(answer->body);
        auto impl = std::make_unique<Impl>(*control, started.at("id").get<int>(),
                                           started.at("port").get<int>());
        return std::unique_ptr<DevService>(new DevService(std::move(impl)));
    } catch (const std::exception& e) {
        return std::unexpected(std::string("control answer: ") + e.what());
    }
}

DevService::DevService(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Stops the service if stop was not called already. The destructor swallows exceptions, because an
// exception leaving a destructor would end the program.
DevService::~DevService() {
    try {
        stop();
    } catch (const std::exception&) {
        // The control process is gone; so is the service.
    }
}

void DevService::stop() {
    if (impl_->stopped)
        return;
    impl_->stopped = true;
    impl_->call("POST", "/stop");
}

int DevService::port() const {
    return impl_->port;
}

std::string DevService::origin() const {
    return "https://127.0.0.1:" + std::to_string(impl_->port);
}

void DevService::set_reply(Route route, Reply reply) {
    // The route's JSON form must be a string; it becomes the last segment of the path.
    impl_->call("PUT", "/replies/" + json(route).get<std::string>(), json(reply).dump());
}

void DevService::clear_replies() {
    impl_->call("DELETE", "/replies");
}

void DevService::set_authorize_mode(AuthorizeMode mode) {
    impl_->call("PUT", "/authorize-mode", json(mode).dump());
}

void DevService::set_catalogue_json(std::string json_text) {
    impl_->call("PUT", "/catalogue", json_text);
}

void DevService::set_free_fonts_json(std::string json_text) {
    impl_->call("PUT", "/free-fonts", json_text);
}

void DevService::put_font(const std::string& id, std::string bytes) {
    // The id is form-encoded into the query so that spaces and reserved characters survive, and
    // the bytes go raw as octet-stream.
    impl_->call("PUT", "/fonts?id=" + form_encode(id), bytes, "application/octet-stream");
}

void DevService::add_account(Account account) {
    impl_->call("POST", "/accounts", json(account).dump());
}

std::string DevService::issue_token(const std::string& email) {
    return impl_->call_json("POST", "/tokens", {{"email", email}}).at("token").get<std::string>();
}

bool DevService::token_active(const std::string& token) const {
    return impl_->call_json("POST", "/token-active", {{"token", token}}).at("active").get<bool>();
}

// A "refused" member means the redirect was declined, and its text becomes the error; otherwise
// "location" must be present.
std::expected<std::string, std::string> DevService::authorize_redirect(const std::string& url) {
    const json answer = impl_->call_json("POST", "/authorize-redirect", {{"url", url}});
    if (answer.contains("refused"))
        return std::unexpected(answer["refused"].get<std::string>());
    return answer.at("location").get<std::string>();
}

std::vector<RecordedRequest> DevService::requests() const {
    return json::parse(impl_->call("GET", "/requests")).get<std::vector<RecordedRequest>>();
}

std::size_t DevService::count(Route route) const {
    return json::parse(impl_->call("GET", "/count?route=" + json(route).get<std::string>()))
        .at("count")
        .get<std::size_t>();
}

void DevService::clear_requests() {
    impl_->call("DELETE", "/requests");
}

}  // namespace vakr::devservice
