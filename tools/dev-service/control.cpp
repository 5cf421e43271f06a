#include "dev-service/control.h"

#include <httplib.h>

#include <cerrno>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "dev-service/dev_service.h"
#include "dev-service/own_port.h"
#include "dev-service/wire.h"

namespace vakr::devservice {

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// Success bodies are JSON; with no body given the answer is an empty object.
void answer(httplib::Response& res, const json& body = json::object()) {
    res.set_content(body.dump(), "application/json");
}

// Every error is {"error": text} with the given status.
void refuse(httplib::Response& res, int status, const std::string& text) {
    res.status = status;
    res.set_content(json{{"error", text}}.dump(), "application/json");
}

}  // namespace

struct ControlServer::Impl {
    httplib::Server server;
    std::thread thread;
    int port = 0;

    // Guards shutting_down, last_call, next_id and services; changed is signalled by /shutdown so
    // that wait wakes early.
    std::mutex mutex;
    std::condition_variable changed;
    bool shutting_down = false;
    Clock::time_point last_call = Clock::now();
    // Ids start at 1 and only grow, so an id is never reused within one run.
    int next_id = 1;
    // Shared pointers let a call in progress keep its service alive while /stop or stop_all
    // removes it from the map.
    std::map<int, std::shared_ptr<DevService>> services;

    // The id is the route's first regex group; an unknown or already stopped id gives nullptr.
    // Only the lookup holds the lock.
    std::shared_ptr<DevService> find(const httplib::Request& req) {
        const int id = std::stoi(req.matches[1]);
        std::lock_guard lock(mutex);
        auto it = services.find(id);
        return it != services.end() ? it->second : nullptr;
    }

    // The map is emptied under the lock and the services are stopped outside it, so calls arriving
    // meanwhile are not blocked while each stop joins its service's thread.
    void stop_all() {
        std::map<int, std::shared_ptr<DevService>> taken;
        {
            std::lock_guard lock(mutex);
            taken.swap(services);
        }
        for (auto& [id, service] : taken)
            service->stop();
    }

    // A call on one service: its id is the first group of the pattern.
    void on(const char* method, const std::string& pattern,
            std::function<void(DevService&, const httplib::Request&, httplib::Response&)> call) {
        // An unknown id is answered with 404; any exception from the call, such as a body that
        // does not parse or lacks a member, becomes 400 with its text.
        auto handler = [this, call](const httplib::Request& req, httplib::Response& res) {
            auto service = find(req);
            if (!service)
                return refuse(res, 404, "no such service");
            try {
                call(*service, req, res);
            } catch (const std::exception& e) {
                refuse(res, 400, e.what());
            }
        };
        // The pattern is appended after the id group, so its own groups start at matches[2]: for
        // "/replies/(\w+)" the route name is matches[2].
        const std::string full = R"(/services/(\d+))" + pattern;
        // Any method other than GET, PUT and DELETE is registered as POST.
        if (std::string_view(method) == "GET") {
            server.Get(full, handler);
        } else if (std::string_view(method) == "PUT") {
            server.Put(full, handler);
        } else if (std::string_view(method) == "DELETE") {
            server.Delete(full, handler);
        } else {
            server.Post(full, handler);
        }
    }

    void route_all() {
        // Every request is stamped, even one that ends in 404; Unhandled lets normal routing go
        // on.
        server.set_pre_routing_handler([this](const httplib::Request&, httplib::Response&) {
            std::lock_guard lock(mutex);
            last_call = Clock::now();
            return httplib::Server::HandlerResponse::Unhandled;
        });
        // The body is Options as JSON. A parse failure or a failed start gives 400, and an id is
        // taken only after a successful start, so a failed start uses no id.
        server.Post("/services", [this](const httplib::Request& req, httplib::Response& res) {
            Options options;
            try {
                options = json::parse(req.body).get<Options>();
            } catch (const std::exception& e) {
                return refuse(res, 400, e.what());
            }
            auto started = DevService::start(options);
            if (!started)
                return refuse(res, 400, started.error());
            std::shared_ptr<DevService> service = std::move(*started);
            std::lock_guard lock(mutex);
            const int id = next_id++;
            services[id] = service;
            answer(res, {{"id", id}, {"port", service->port()}});
        });
        // The service leaves the map under the lock and is stopped outside it; a second stop of
        // the same id gets 404.
        server.Post(R"(/services/(\d+)/stop)",
                    [this](const httplib::Request& req, httplib::Response& res) {
                        std::shared_ptr<DevService> service;
                        {
                            std::lock_guard lock(mutex);
                            auto it = services.find(std::stoi(req.matches[1]));
                            if (it == services.end())
                                return refuse(res, 404, "no such service");
                            service = std::move(it->second);
                            services.erase(it);
                        }
                        service->stop();
                        answer(res);
                    });
        // The route name is turned into a Route through its JSON string form, and the body is
        // parsed as a Reply.
        on("PUT", "/replies/(\\w+)", [](DevService& s, const httplib::Request& req, auto& res) {
            s.set_reply(json(req.matches[2].str()).get<Route>(),
                        json::parse(req.body).get<Reply>());
            answer(res);
        });
        on("DELETE", "/replies", [](DevService& s, const httplib::Request&, auto& res) {
            s.clear_replies();
            answer(res);
        });
        on("PUT", "/authorize-mode", [](DevService& s, const httplib::Request& req, auto& res) {
            s.set_authorize_mode(json::parse(req.body).get<AuthorizeMode>());
            answer(res);
        });
        on("PUT", "/catalogue", [](DevService& s, const httplib::Request& req, auto& res) {
            s.set_catalogue_json(req.body);
            answer(res);
        });
        on("PUT", "/free-fonts", [](DevService& s, const httplib::Request& req, auto& res) {
            s.set_free_fonts_json(req.body);
            answer(res);
        });
        // The font's id comes from the query parameter "id", and the request body is the raw font
        // bytes.
        on("PUT", "/fonts", [](DevService& s, const httplib::Request& req, auto& res) {
            if (!req.has_param("id"))
                return refuse(res, 400, "no font id");
            s.put_font(req.get_param_value("id"), req.body);
            answer(res);
        });
        on("POST", "/accounts", [](DevService& s, const httplib::Request& req, auto& res) {
            s.add_account(json::parse(req.body).get<Account>());
            answer(res);
        });
        on("POST", "/tokens", [](DevService& s, const httplib::Request& req, auto& res) {
            answer(res, {{"token",
                          s.issue_token(json::parse(req.body).at("email").get<std::string>())}});
        });
        on("POST", "/token-active", [](DevService& s, const httplib::Request& req, auto& res) {
            answer(res, {{"active",
                          s.token_active(json::parse(req.body).at("token").get<std::string>())}});
        });
        // Answers 200 either way: with the location the page would send the browser to, or with
        // the reason it would not.
        on("POST", "/authorize-redirect",
           [](DevService& s, const httplib::Request& req, auto& res) {
               auto location =
                   s.authorize_redirect(json::parse(req.body).at("url").get<std::string>());
               if (location) {
                   answer(res, {{"location", *location}});
               } else {
                   answer(res, {{"refused", location.error()}});
               }
           });
        on("GET", "/requests",
           [](DevService& s, const httplib::Request&, auto& res) { answer(res, s.requests()); });
        // The route query parameter is converted the same way as the replies route's name.
        on("GET", "/count", [](DevService& s, const httplib::Request& req, auto& res) {
            answer(res, {{"count", s.count(json(req.get_param_value("route")).get<Route>())}});
        });
        on("DELETE", "/requests", [](DevService& s, const httplib::Request&, auto& res) {
            s.clear_requests();
            answer(res);
        });
        // Services are stopped before the flag is set, so once wait sees the flag they have all
        // ended.
        server.Post("/shutdown", [this](const httplib::Request&, httplib::Response& res) {
            stop_all();
            {
                std::lock_guard lock(mutex);
                shutting_down = true;
            }
            changed.notify_all();
            answer(res);
        });
    }
};

// The server is configured, routed and bound before the thread starts; a bind failure returns an
// error and starts no thread.
std::expected<std::unique_ptr<ControlServer>, std::string> ControlServer::start() {
    auto impl = std::make_unique<Impl>();
    auto& server = impl->server;
    // Each test binary holds a connection or two open between its calls, and several run at
    // once: the library's default of a few threads would leave later callers waiting.
    server.new_task_queue = [] { return new httplib::ThreadPool(64); };
    // A connection may carry up to 100000 requests and stay idle for 30 seconds between them.
    server.set_keep_alive_max_count(100000);
    server.set_keep_alive_timeout(30);
    // Font files of up to 32 MiB and a little more.
    server.set_payload_max_length(std::size_t{64} << 20);
    own_port(server);
    impl->route_all();
    // Port 0 is never a success here; errno is read at once in the failure message, before
    // anything else can change it.
    impl->port = server.bind_to_any_port("127.0.0.1");
    if (impl->port <= 0)
        return std::unexpected("cannot listen on 127.0.0.1: " + bind_failure(errno, 0));
    // The thread captures a reference to the server inside Impl; moving the unique_ptr into
    // ControlServer leaves Impl in place, so the reference stays good.
    impl->thread = std::thread([&server] { server.listen_after_bind(); });
    // Waits up to 500 × 2 ms = 1 s for the listener to run, then returns either way.
    for (int i = 0; i < 500 && !server.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return std::unique_ptr<ControlServer>(new ControlServer(std::move(impl)));
}

ControlServer::ControlServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

ControlServer::~ControlServer() {
    stop();
}

int ControlServer::port() const {
    return impl_->port;
}

// The lock is released while waiting. With idle 300 s and slice 500 ms, a caller in a loop gets
// false every half second while calls keep coming, and true once 300 s pass without a call or
// /shutdown arrives.
bool ControlServer::wait(std::chrono::seconds idle, std::chrono::milliseconds slice) {
    std::unique_lock lock(impl_->mutex);
    impl_->changed.wait_for(lock, slice, [&] { return impl_->shutting_down; });
    return impl_->shutting_down || Clock::now() - impl_->last_call > idle;
}

// A second call, such as the destructor's after an explicit stop, finds an empty map and a thread
// already joined, so it does nothing; server.stop makes listen_after_bind return so the join can
// finish.
void ControlServer::stop() {
    impl_->stop_all();
    if (impl_->thread.joinable()) {
        impl_->server.stop();
        impl_->thread.join();
    }
}

}  // namespace vakr::devservice
