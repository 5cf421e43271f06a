#include "oauth/support/raw_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

namespace vakr::testing {
namespace {

int connect_to(std::uint16_t port, int* error) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = errno;
        return -1;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        *error = errno;
        ::close(fd);
        return -1;
    }
    *error = 0;
    return fd;
}

}  // namespace

RawClient::RawClient(std::uint16_t port) {
    int error = 0;
    fd_ = connect_to(port, &error);
}

RawClient::~RawClient() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool RawClient::send(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

void RawClient::finish_sending() {
    ::shutdown(fd_, SHUT_WR);
}

bool RawClient::readable(std::chrono::milliseconds limit) {
    pollfd waiting{fd_, POLLIN, 0};
    int ready = 0;
    do {
        ready = ::poll(&waiting, 1, static_cast<int>(limit.count()));
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
}

std::optional<std::string> RawClient::read_all(std::chrono::milliseconds limit) {
    std::string out;
    const auto end = std::chrono::steady_clock::now() + limit;
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        pollfd waiting{fd_, POLLIN, 0};
        const int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return std::nullopt;
        const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return out;  // reset: whatever arrived before it
        if (got == 0)
            return out;
        out.append(buffer, static_cast<std::size_t>(got));
    }
}

bool connection_refused(std::uint16_t port) {
    int error = 0;
    const int fd = connect_to(port, &error);
    if (fd >= 0) {
        ::close(fd);
        return false;
    }
    return error == ECONNREFUSED;
}

std::optional<Answer> split_answer(const std::string& bytes) {
    const auto head_end = bytes.find("\r\n\r\n");
    if (head_end == std::string::npos)
        return std::nullopt;
    Answer answer;
    answer.head = bytes.substr(0, head_end);
    answer.body = bytes.substr(head_end + 4);
    answer.status_line = answer.head.substr(0, answer.head.find("\r\n"));
    if (answer.status_line.size() < 12)
        return std::nullopt;
    const char* digits = answer.status_line.data() + 9;
    std::from_chars(digits, digits + 3, answer.status);
    const std::string key = "\r\nContent-Length: ";
    const auto at = answer.head.find(key);
    if (at != std::string::npos) {
        std::size_t length = 0;
        const char* begin = answer.head.data() + at + key.size();
        const char* end = answer.head.data() + answer.head.size();
        if (std::from_chars(begin, end, length).ec == std::errc{})
            answer.content_length = length;
    }
    return answer;
}

}  // namespace vakr::testing
