// Raw request bytes through a real loopback connection into read_callback, then the answer
// page back out; checks that every outcome stays inside the receiver's bounds.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "oauth/callback_request.h"
#include "oauth/loopback_receiver.h"

namespace {

using asio::ip::tcp;
using vakr::oauth::CallbackResult;

constexpr std::string_view kExpectedState = "fuzz-state_0123456789";

struct Loopback {
    asio::io_context context;
    tcp::acceptor acceptor{context, tcp::endpoint(asio::ip::address_v4::loopback(), 0)};
};

Loopback& loopback() {
    static Loopback* instance = new Loopback;
    return *instance;
}

void check(bool condition) {
    if (!condition)
        std::abort();
}

// libFuzzer's timers raise signals, so a blocking call can come back interrupted: try again.
template <class Call>
void retry_interrupted(Call call) {
    std::error_code error;
    do {
        error.clear();
        call(error);
    } while (error == asio::error::interrupted);
    check(!error);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // More than the largest head plus one read cannot change the outcome.
    if (size > 16384)
        return 0;
    auto& lo = loopback();
    tcp::socket client(lo.context);
    tcp::socket server(lo.context);
    retry_interrupted([&](std::error_code& e) { client.connect(lo.acceptor.local_endpoint(), e); });
    retry_interrupted([&](std::error_code& e) { lo.acceptor.accept(server, e); });
    std::size_t sent = 0;
    while (sent < size) {
        std::error_code error;
        sent += client.write_some(asio::buffer(data + sent, size - sent), error);
        check(!error || error == asio::error::interrupted);
    }
    client.shutdown(tcp::socket::shutdown_send);

    const CallbackResult result = vakr::oauth::read_callback(
        server, kExpectedState,
        {.read_head = std::chrono::seconds(5), .write_answer = std::chrono::seconds(5)});
    using Kind = CallbackResult::Kind;
    switch (result.kind) {
        case Kind::Code:
            check(!result.text.empty() && result.text.size() <= vakr::oauth::kMaxCodeBytes);
            break;
        case Kind::Failed:
            check(vakr::base::utf8_char_count(result.text) <= vakr::oauth::kMaxErrorChars);
            check(vakr::base::remove_control_chars(result.text) == result.text);
            break;
        case Kind::Denied:
            break;
        case Kind::HttpError:
            check(result.status == 400 || result.status == 404 || result.status == 405 ||
                  result.status == 408 || result.status == 414 || result.status == 431);
            break;
        default:
            check(false);
    }
    const std::uint16_t status = result.kind == Kind::HttpError ? result.status : 200;
    vakr::oauth::send_loopback_response(server, status, result.text, {});

    std::string answer;
    std::error_code error;
    char buffer[4096];
    for (;;) {
        const std::size_t got = client.read_some(asio::buffer(buffer), error);
        if (error == asio::error::interrupted)
            continue;
        if (error)
            break;
        answer.append(buffer, got);
    }
    check(answer.starts_with("HTTP/1.1 " + std::to_string(status) + " "));
    // A reset instead of an orderly close leaves no TIME_WAIT behind, so that a long run does
    // not use up the loopback ports.
    client.set_option(asio::socket_base::linger(true, 0));
    client.close();
    server.close();
    return 0;
}
