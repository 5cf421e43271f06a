/*
 * Drives a blocking test client through a private io_context per client. Connect and write are
 * synchronous. Waits and reads are started asynchronously and then driven by finish_by on the
 * calling thread, which gives each one a deadline. read_to_end gathers chunks until the peer ends
 * or resets the stream, connection_refused probes a port with a throwaway socket, and split_answer
 * cuts raw bytes into status, head, body and Content-Length.
 */
#include "oauth/support/raw_client.h"

#include <asio.hpp>

#include <array>
#include <charconv>

namespace vakr::testing {

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

tcp::endpoint loopback(std::uint16_t port) {
    return {asio::ip::address_v4::loopback(), port};
}

// Runs the operation just begun on `socket` until `done`, or until `until` passes: then it is
// cancelled, and its handler has run when this returns. True when it finished in time.
bool finish_by(tcp::socket& socket, const bool& done, Clock::time_point until) {
    // The io_context is taken from the socket's executor, so finish_by serves any socket, not only
    // RawClient's own.
    auto& context = static_cast<asio::io_context&>(
        asio::query(socket.get_executor(), asio::execution::context));
    // A previous run that ran out of work leaves the context stopped, and run_one_until would then
    // return at once.
    context.restart();
    while (!done && Clock::now() < until) {
        // No handler run on a stopped context means no work is left; breaking avoids spinning
        // until the deadline.
        if (context.run_one_until(until) == 0 && context.stopped())
            break;
    }
    if (done)
        return true;
    std::error_code ignored;
    // After the deadline the operation is cancelled and its handler is run here, so the handler
    // never fires later against the caller's locals.
    socket.cancel(ignored);
    context.restart();
    while (!done && context.run_one() > 0) {
    }
    return false;
}

}  // namespace

RawClient::RawClient(std::uint16_t port) {
    std::error_code error;
    socket_.connect(loopback(port), error);
    connected_ = !error;
}

RawClient::~RawClient() = default;

bool RawClient::send(std::string_view bytes) {
    std::error_code error;
    asio::write(socket_, asio::buffer(bytes.data(), bytes.size()), error);
    return !error;
}

void RawClient::finish_sending() {
    std::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
}

bool RawClient::readable(std::chrono::milliseconds limit) {
    bool done = false;
    std::error_code error;
    // Waiting for readability consumes no bytes, so a later read_all still sees everything; the
    // end of the stream also counts as readable.
    socket_.async_wait(tcp::socket::wait_read, [&](const std::error_code& e) {
        error = e;
        done = true;
    });
    return finish_by(socket_, done, Clock::now() + limit) && !error;
}

std::optional<std::string> RawClient::read_all(std::chrono::milliseconds limit) {
    return read_to_end(socket_, limit);
}

std::optional<std::string> read_to_end(tcp::socket& socket, std::chrono::milliseconds limit,
                                       std::error_code* ended_by) {
    std::string out;
    const auto until = Clock::now() + limit;
    std::array<char, 4096> buffer{};
    for (;;) {
        bool done = false;
        std::error_code error;
        std::size_t got = 0;
        // All reads share the one deadline `until`, so the limit covers the whole read rather than
        // each chunk.
        socket.async_read_some(asio::buffer(buffer), [&](const std::error_code& e, std::size_t n) {
            error = e;
            got = n;
            done = true;
        });
        if (!finish_by(socket, done, until))
            return std::nullopt;
        // Appended before the error check, so bytes delivered together with an error are kept.
        out.append(buffer.data(), got);
        // The end of the stream, or a reset: whatever arrived before it.
        if (error) {
            if (ended_by != nullptr)
                *ended_by = error;
            return out;
        }
    }
}

bool connection_refused(std::uint16_t port) {
    asio::io_context context;
    tcp::socket socket(context);
    std::error_code error;
    socket.connect(loopback(port), error);
    // Success or any other error counts as not refused.
    return error == asio::error::connection_refused;
}

// For example, "HTTP/1.1 200 OK" gives the digits at offsets 9 to 11, so status is 200, and a
// shorter line cannot hold them. Content-Length is matched case-sensitively and only after a CRLF,
// and an unparsable value leaves content_length empty.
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
    // An unparsable status leaves status at 0.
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
