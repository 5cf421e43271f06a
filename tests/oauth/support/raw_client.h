#pragma once
// A plain TCP client for talking to the loopback receiver byte by byte.

#include <asio.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vakr::testing {

class RawClient {
  public:
    // Connects to 127.0.0.1:port; check connected() afterwards.
    explicit RawClient(std::uint16_t port);
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return connected_; }
    bool send(std::string_view bytes);
    // Half-closes: the receiver sees the end of the request, the answer can still be read.
    void finish_sending();
    // True when something (bytes or the end of the stream) can be read within `limit`.
    bool readable(std::chrono::milliseconds limit);
    // Everything until the receiver closes, or nothing when `limit` passes first.
    std::optional<std::string> read_all(std::chrono::milliseconds limit = std::chrono::seconds(10));

  private:
    asio::io_context context_;
    asio::ip::tcp::socket socket_{context_};
    bool connected_ = false;
};

// Everything the peer sends on `socket` until it ends the stream (or resets it), or nothing when
// `limit` passes first; `ended_by` receives what ended it (asio::error::eof for a proper end).
// Runs the socket's io_context on the calling thread.
std::optional<std::string> read_to_end(asio::ip::tcp::socket& socket,
                                       std::chrono::milliseconds limit,
                                       std::error_code* ended_by = nullptr);

// True when a connection to 127.0.0.1:port is refused.
bool connection_refused(std::uint16_t port);

// An answer split into its parts.
struct Answer {
    std::uint16_t status = 0;
    std::string status_line;
    std::string head;  // everything before the empty line, without it
    std::string body;
    std::optional<std::size_t> content_length;
};

std::optional<Answer> split_answer(const std::string& bytes);

}  // namespace vakr::testing
