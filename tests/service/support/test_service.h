#pragma once
// An HTTPS service on 127.0.0.1 whose every answer a test scripts: status, headers, body, delay.
// It has its own throwaway self-signed certificate, which the clients it hands out trust.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "backend/api_client.h"

namespace vakr::testing {

struct ServiceRequest {
    std::string method;
    std::string path;
    std::map<std::string, std::string> query;
    std::string authorization;
    std::string device;
};

struct ServiceReply {
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    // Held back this long (real time) before answering; released early when the service stops.
    std::chrono::milliseconds delay{0};
};

class TestService {
  public:
    using Handler = std::function<ServiceReply(const ServiceRequest&)>;

    TestService();
    ~TestService();
    TestService(const TestService&) = delete;
    TestService& operator=(const TestService&) = delete;

    // Answers requests for `path` (exact, without query). Unrouted paths get 404 "{}".
    void on(const std::string& method, const std::string& path, Handler handler);
    // A fixed answer.
    void reply(const std::string& method, const std::string& path, ServiceReply answer);

    std::string origin() const;  // "https://127.0.0.1:<port>"
    std::uint16_t port() const { return port_; }
    // A client for this service with a short whole-request time-out.
    backend::ApiClient client(
        std::chrono::milliseconds request_timeout = std::chrono::seconds(5)) const;

    std::vector<ServiceRequest> requests() const;
    std::size_t count(const std::string& path) const;
    void clear_requests();

    const std::string& root_pem() const { return cert_pem_; }

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::string cert_pem_;
    std::uint16_t port_ = 0;
};

// A one-way gate between a test and a service handler: the handler waits for it (bounded in
// real time, so a broken test cannot hang), the test opens it.
class Gate {
  public:
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        cv_.notify_all();
    }
    bool wait(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, limit, [&] { return open_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
};

// The origin of a port on 127.0.0.1 where nothing listens: every exchange fails to connect.
std::string unreachable_origin();

}  // namespace vakr::testing
