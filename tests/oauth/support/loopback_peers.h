#pragma once
// Peers of the loopback receiver that a blocking client cannot play: many connections that
// connect and then say nothing, and a browser whose whole exchange (connect included) has a
// time limit, so that a receiver that does not answer fails the test instead of hanging it.

#include <asio.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vakr::testing {

// `count` connections to 127.0.0.1:port, started at once without waiting for any of them; they
// stay open and silent until the object goes. connected() counts those the receiver's system
// has completed so far.
class SilentPeers {
  public:
    SilentPeers(std::uint16_t port, int count) : guard_(asio::make_work_guard(context_)) {
        const asio::ip::tcp::endpoint to(asio::ip::address_v4::loopback(), port);
        for (int i = 0; i < count; ++i) {
            auto& socket = sockets_.emplace_back(std::make_unique<asio::ip::tcp::socket>(context_));
            socket->async_connect(to, [this](const std::error_code& error) {
                if (!error)
                    ++connected_;
            });
        }
        runner_ = std::thread([this] { context_.run(); });
    }
    ~SilentPeers() {
        asio::post(context_, [this] {
            for (auto& socket : sockets_) {
                std::error_code ignored;
                socket->close(ignored);
            }
            guard_.reset();
        });
        runner_.join();
    }
    SilentPeers(const SilentPeers&) = delete;
    SilentPeers& operator=(const SilentPeers&) = delete;

    int connected() const { return connected_.load(); }

  private:
    asio::io_context context_;
    asio::executor_work_guard<asio::io_context::executor_type> guard_;
    std::vector<std::unique_ptr<asio::ip::tcp::socket>> sockets_;
    std::atomic<int> connected_{0};
    std::thread runner_;
};

// Connects to 127.0.0.1:port, sends `request` and reads until the peer closes, all within
// `limit`. Returns what was read, or nothing when the limit passed first or connecting failed.
inline std::optional<std::string> exchange_within(std::uint16_t port, const std::string& request,
                                                  std::chrono::milliseconds limit) {
    asio::io_context context;
    asio::ip::tcp::socket socket(context);
    asio::steady_timer timer(context, limit);
    bool timed_out = false;
    bool failed = false;
    std::string answer;
    std::array<char, 4096> chunk{};
    std::function<void()> read_on = [&] {
        socket.async_read_some(asio::buffer(chunk),
                               [&](const std::error_code& error, std::size_t got) {
                                   answer.append(chunk.data(), got);
                                   if (error) {
                                       timer.cancel();
                                       return;
                                   }
                                   read_on();
                               });
    };
    timer.async_wait([&](const std::error_code& error) {
        if (error)
            return;
        timed_out = true;
        std::error_code ignored;
        socket.close(ignored);
    });
    socket.async_connect({asio::ip::address_v4::loopback(), port},
                         [&](const std::error_code& error) {
                             if (error) {
                                 failed = true;
                                 timer.cancel();
                                 return;
                             }
                             asio::async_write(socket, asio::buffer(request),
                                               [&](const std::error_code&, std::size_t) {});
                             read_on();
                         });
    context.run();
    if (timed_out || failed)
        return std::nullopt;
    return answer;
}

}  // namespace vakr::testing
