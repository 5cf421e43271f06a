/*
 * Converts the service's option, reply, authorize-mode, account and recorded-request structs to
 * and from the control protocol's JSON bodies; nlohmann finds these overloads by
 * argument-dependent lookup in this namespace. Byte strings cross as base64 through the encoding
 * helpers, and bad base64 becomes std::invalid_argument. Required keys are read with at(), so a
 * missing key throws instead of leaving a default.
 */
#include "dev-service/wire.h"

#include <stdexcept>

#include "dev-service/encoding.h"

namespace vakr::devservice {

namespace {

using nlohmann::json;

// get<std::string> throws first if the value is not a JSON string; only then is the text decoded.
std::string bytes_from(const json& text) {
    auto bytes = from_base64(text.get<std::string>());
    if (!bytes)
        throw std::invalid_argument("not base64: " + text.get<std::string>());
    return *bytes;
}

}  // namespace

void to_json(json& out, const Options& options) {
    out = json{{"port", options.port},
               {"fixtures", options.fixtures.string()},
               {"cert", options.cert.string()},
               {"key", options.key.string()},
               {"keepAliveSeconds", options.keep_alive_seconds},
               {"maxTls", options.max_tls}};
}

void from_json(const json& in, Options& options) {
    options.port = in.at("port").get<int>();
    options.fixtures = in.at("fixtures").get<std::string>();
    options.cert = in.at("cert").get<std::string>();
    options.key = in.at("key").get<std::string>();
    options.keep_alive_seconds = in.at("keepAliveSeconds").get<int>();
    // Reads "1.3", "1.2" or "1.1" through the enum table; an unknown string such as "1.0" maps to
    // the table's first entry, tls1_3, and does not throw.
    options.max_tls = in.at("maxTls").get<TlsVersion>();
}

void to_json(json& out, const Reply& reply) {
    out = json{{"contentType", reply.content_type},
               {"headers", reply.headers},
               {"delayMs", reply.delay.count()},
               {"fault", reply.fault},
               {"times", reply.times}};
    // The three optionals are written only when set, so from_json's contains() checks leave absent
    // ones empty.
    if (reply.status)
        out["status"] = *reply.status;
    if (reply.body)
        out["body"] = base64(*reply.body);
    if (reply.body_size)
        out["bodySize"] = *reply.body_size;
}

void from_json(const json& in, Reply& reply) {
    // Resetting first keeps optionals from an earlier value when their keys are absent.
    reply = Reply{};
    if (in.contains("status"))
        reply.status = in["status"].get<int>();
    if (in.contains("body"))
        reply.body = bytes_from(in["body"]);
    if (in.contains("bodySize"))
        reply.body_size = in["bodySize"].get<std::size_t>();
    reply.content_type = in.at("contentType").get<std::string>();
    reply.headers = in.at("headers").get<std::vector<std::pair<std::string, std::string>>>();
    reply.delay = std::chrono::milliseconds(in.at("delayMs").get<std::int64_t>());
    // As with the other tabled enums, an unknown name falls back to the first entry, here
    // Fault::none.
    reply.fault = in.at("fault").get<Fault>();
    reply.times = in.at("times").get<int>();
}

void to_json(json& out, const AuthorizeMode& mode) {
    out = json{{"kind", mode.kind}, {"email", mode.email}, {"error", mode.error}};
}

void from_json(const json& in, AuthorizeMode& mode) {
    mode.kind = in.at("kind").get<AuthorizeMode::Kind>();
    mode.email = in.at("email").get<std::string>();
    mode.error = in.at("error").get<std::string>();
}

void to_json(json& out, const Account& account) {
    out = json{{"email", account.email},
               {"password", account.password},
               {"accountId", account.account_id}};
}

void from_json(const json& in, Account& account) {
    account.email = in.at("email").get<std::string>();
    account.password = in.at("password").get<std::string>();
    account.account_id = in.at("accountId").get<std::string>();
}

void to_json(json& out, const RecordedRequest& request) {
    // Headers go as an array of [name, value] pairs, which from_json reads back by index 0 and 1.
    json headers = json::array();
    for (const auto& [name, value] : request.headers)
        headers.push_back({name, value});
    out = json{{"route", request.route},
               {"tlsVersion", request.tls_version},
               {"method", request.method},
               {"version", request.version},
               {"remotePort", request.remote_port},
               {"target", request.target},
               {"headers", std::move(headers)},
               {"body", base64(request.body)}};
}

void from_json(const json& in, RecordedRequest& request) {
    request.route = in.at("route").get<Route>();
    request.tls_version = in.at("tlsVersion").get<std::string>();
    request.method = in.at("method").get<std::string>();
    request.version = in.at("version").get<std::string>();
    request.remote_port = in.at("remotePort").get<int>();
    request.target = in.at("target").get<std::string>();
    // Cleared so that decoding into a used object does not merge old headers with new ones.
    request.headers.clear();
    for (const auto& pair : in.at("headers"))
        request.headers.emplace(pair.at(0).get<std::string>(), pair.at(1).get<std::string>());
    request.body = bytes_from(in.at("body"));
}

}  // namespace vakr::devservice
