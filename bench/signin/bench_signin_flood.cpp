// A local flood against the sign-in's loopback receiver, as another user of the machine can make
// one once they have its port (from /proc/net/tcp): 250 threads, each of which connects, sends
// one byte and connects again as soon as it is closed. The browser follows the sign-in address
// 1 s after it was opened, on one connection. Of 20 sign-ins, how many callbacks were answered
// and ended the wait with their code; the same without the flood, in the same run.
//
//   FIGURE signin_flood_callbacks_answered       of 20, the flood sending "x"
//   FIGURE signin_flood_g_callbacks_answered     of 20, the flood sending "G" (as a request would)
//   FIGURE signin_quiet_callbacks_answered       of 20, nobody else connecting
//   FIGURE signin_flood_answered_ratio           the first against the third

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "oauth/answer_page.h"
#include "oauth/loopback_receiver.h"
#include "support/paired.h"

namespace {

using namespace std::chrono_literals;
using vakr::oauth::CallbackResult;

constexpr int kRounds = 20;
constexpr int kFloodThreads = 250;
constexpr auto kBrowserDelay = 1s;
constexpr auto kWait = 10s;
const std::string kState = "flood-state-0123456789";
const std::string kCode = "SplxlOBeZQQYbYS6WxSbIA-abcdefghijklmnopqrst";

int connect_to(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads until the peer closes, or `stop` or `limit`; what was read.
std::string read_until_closed(int fd, const std::atomic<bool>* stop,
                              std::chrono::steady_clock::time_point limit) {
    std::string got;
    pollfd watched{fd, POLLIN, 0};
    while ((stop == nullptr || !*stop) && std::chrono::steady_clock::now() < limit) {
        if (::poll(&watched, 1, 50) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

void flood(std::uint16_t port, char byte, const std::atomic<bool>& stop) {
    while (!stop) {
        const int fd = connect_to(port);
        if (fd < 0) {
            std::this_thread::sleep_for(5ms);
            continue;
        }
        ::send(fd, &byte, 1, MSG_NOSIGNAL);
        read_until_closed(fd, &stop, std::chrono::steady_clock::time_point::max());
        ::close(fd);
    }
}

// The browser's one request; true when the receiver answered it with the signed-in page.
bool browser(std::uint16_t port) {
    const int fd = connect_to(port);
    if (fd < 0)
        return false;
    const std::string request = "GET /callback?code=" + kCode + "&state=" + kState +
                                " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nConnection: close\r\n\r\n";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    const std::string answer =
        read_until_closed(fd, nullptr, std::chrono::steady_clock::now() + 5s);
    ::close(fd);
    return answer.starts_with("HTTP/1.1 200 ") &&
           answer.find(vakr::oauth::kPageSignedIn) != std::string::npos;
}

// One sign-in's wait; true when the browser's callback was answered and ended it.
bool sign_in(std::optional<char> flood_byte) {
    auto listener = vakr::oauth::LoopbackListener::open();
    if (!listener)
        return false;
    const std::uint16_t port = listener->port();
    std::atomic<bool> stop{false};
    std::vector<std::thread> flooders;
    if (flood_byte) {
        for (int i = 0; i < kFloodThreads; ++i)
            flooders.emplace_back(flood, port, *flood_byte, std::cref(stop));
    }
    auto waited = std::async(std::launch::async, [&, l = std::move(*listener)]() mutable {
        return vakr::oauth::accept_callback(std::move(l), kState, vakr::oauth::CancelWatch{},
                                            std::chrono::steady_clock::now() + kWait);
    });
    std::this_thread::sleep_for(kBrowserDelay);
    const bool answered = browser(port);
    const CallbackResult result = waited.get();
    stop = true;
    for (auto& thread : flooders)
        thread.join();
    return answered && result == CallbackResult::code(kCode);
}

int answered_of(std::optional<char> flood_byte) {
    int answered = 0;
    for (int i = 0; i < kRounds; ++i)
        answered += sign_in(flood_byte) ? 1 : 0;
    return answered;
}

struct Counts {
    int flood_x = 0;
    int flood_g = 0;
    int quiet = 0;
};
std::optional<Counts> counts;

void BM_SignInUnderFlood(benchmark::State& state) {
    for (auto _ : state) {
        Counts c;
        c.quiet = answered_of(std::nullopt);
        c.flood_x = answered_of('x');
        c.flood_g = answered_of('G');
        counts = c;
        state.counters["quiet"] = c.quiet;
        state.counters["flood_x"] = c.flood_x;
        state.counters["flood_G"] = c.flood_g;
    }
}
BENCHMARK(BM_SignInUnderFlood)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    return vakr::bench::run_benchmarks_then(argc, argv, [] {
        if (!counts)
            return;
        vakr::bench::print_figure("signin_flood_callbacks_answered", counts->flood_x);
        vakr::bench::print_figure("signin_flood_g_callbacks_answered", counts->flood_g);
        vakr::bench::print_figure("signin_quiet_callbacks_answered", counts->quiet);
        vakr::bench::print_figure(
            "signin_flood_answered_ratio",
            counts->quiet > 0 ? double(counts->flood_x) / counts->quiet : 0.0);
    });
}
