#pragma once
// The control process of `vakr-dev-service --control`: serves the protocol of wire.h on
// 127.0.0.1 and runs the services it is asked for in this process.

#include <chrono>
#include <expected>
#include <memory>
#include <string>

namespace vakr::devservice {

class ControlServer {
  public:
    static std::expected<std::unique_ptr<ControlServer>, std::string> start();
    ~ControlServer();
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

    int port() const;
    // Waits until a shutdown call, or until no call came for `idle` (a run that ended without
    // its clean-up leaves no process behind for long), or at most `slice`; true once it is over.
    bool wait(std::chrono::seconds idle, std::chrono::milliseconds slice);
    // Stops every service, then the protocol's server.
    void stop();

    struct Impl;

  private:
    explicit ControlServer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace vakr::devservice
