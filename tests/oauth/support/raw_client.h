#pragma once
// A plain TCP client for talking to the loopback receiver byte by byte.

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

    bool connected() const { return fd_ >= 0; }
    bool send(std::string_view bytes);
    // Half-closes: the receiver sees the end of the request, the answer can still be read.
    void finish_sending();
    // True when something (bytes or the end of the stream) can be read within `limit`.
    bool readable(std::chrono::milliseconds limit);
    // Everything until the receiver closes, or nothing when `limit` passes first.
    std::optional<std::string> read_all(std::chrono::milliseconds limit = std::chrono::seconds(10));

  private:
    int fd_ = -1;
};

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
