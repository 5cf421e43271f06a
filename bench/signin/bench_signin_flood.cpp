// A local flood against the sign-in's loopback receiver, as another user of the machine can make
// one once they have its port (from /proc/net/tcp): a process of 250 threads, each of which
// connects, sends one byte and connects again as soon as it is closed (run as "nobody" when this
// runs as root). The browser follows the sign-in's callback address 1 s after the receiver began
// to listen: Chromium (headless) where it is installed, otherwise a plain client with one
// connection. Of 20 sign-ins, how many callbacks were answered and ended the wait with their
// code; the same without the flood, in the same run.
//
//   FIGURE signin_flood_callbacks_answered       of 20, the flood sending "x"
//   FIGURE signin_flood_g_callbacks_answered     of 20, the flood sending "G" (as a request would)
//   FIGURE signin_quiet_callbacks_answered       of 20, nobody else connecting
//   FIGURE signin_flood_answered_ratio           the first against the third

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "oauth/answer_page.h"
#include "oauth/loopback_receiver.h"
#include "support/paired.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using vakr::oauth::CallbackResult;

constexpr int kRounds = 20;
constexpr int kFloodThreads = 250;
constexpr auto kBrowserDelay = 1s;
constexpr auto kWait = 15s;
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

// Reads until the peer closes or `limit` passes; what was read.
std::string read_until_closed(int fd, std::chrono::steady_clock::time_point limit) {
    std::string got;
    pollfd watched{fd, POLLIN, 0};
    while (std::chrono::steady_clock::now() < limit) {
        if (::poll(&watched, 1, 50) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

// The flood process's body: never returns; the bench ends it.
[[noreturn]] void flood(std::uint16_t port, char byte) {
    std::vector<std::thread> threads;
    for (int i = 0; i < kFloodThreads; ++i) {
        threads.emplace_back([port, byte] {
            for (;;) {
                const int fd = connect_to(port);
                if (fd < 0) {
                    std::this_thread::sleep_for(5ms);
                    continue;
                }
                ::send(fd, &byte, 1, MSG_NOSIGNAL);
                read_until_closed(fd, std::chrono::steady_clock::time_point::max());
                ::close(fd);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    std::_Exit(0);
}

// Starts `argv` with its standard output on `output` (-1: none) and no standard error.
pid_t spawn(const std::vector<std::string>& argv, int output = -1) {
    std::vector<char*> args;
    for (const auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output >= 0)
        posix_spawn_file_actions_adddup2(&actions, output, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Another user's process when this one is root; this user's otherwise.
pid_t start_flood(std::uint16_t port, char byte) {
    std::vector<std::string> argv;
    if (::geteuid() == 0) {
        if (const passwd* nobody = ::getpwnam("nobody")) {
            argv = {"setpriv", "--reuid=" + std::to_string(nobody->pw_uid),
                    "--regid=" + std::to_string(nobody->pw_gid), "--clear-groups", "--"};
        }
    }
    argv.insert(argv.end(), {std::filesystem::read_symlink("/proc/self/exe").string(), "--flood",
                             std::to_string(port), std::string(1, byte)});
    return spawn(argv);
}

void end(pid_t pid) {
    if (pid <= 0)
        return;
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
}

std::string chromium() {
    for (const char* name : {"/usr/bin/chromium", "/usr/bin/chromium-browser"}) {
        if (::access(name, X_OK) == 0)
            return name;
    }
    return {};
}

std::string callback_address(std::uint16_t port) {
    return "http://127.0.0.1:" + std::to_string(port) + "/callback?code=" + kCode +
           "&state=" + kState;
}

// The browser's visit; true when the receiver answered it with the signed-in page.
bool browse(std::uint16_t port, const std::filesystem::path& profile) {
    const std::string browser = chromium();
    if (browser.empty()) {
        const int fd = connect_to(port);
        if (fd < 0)
            return false;
        const std::string request = "GET /callback?code=" + kCode + "&state=" + kState +
                                    " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                    "\r\nConnection: close\r\n\r\n";
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        const std::string answer = read_until_closed(fd, std::chrono::steady_clock::now() + 5s);
        ::close(fd);
        return answer.starts_with("HTTP/1.1 200 ") &&
               answer.find(vakr::oauth::kPageSignedIn) != std::string::npos;
    }
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return false;
    std::vector<std::string> argv = {browser,
                                     "--headless=new",
                                     "--disable-gpu",
                                     "--no-first-run",
                                     "--user-data-dir=" + profile.string(),
                                     "--dump-dom",
                                     callback_address(port)};
    if (::geteuid() == 0)
        argv.insert(argv.begin() + 1, "--no-sandbox");
    const pid_t pid = spawn(argv, out[1]);
    ::close(out[1]);
    std::string page;
    if (pid > 0)
        page = read_until_closed(out[0], std::chrono::steady_clock::now() + 12s);
    ::close(out[0]);
    end(pid);
    return page.find(vakr::oauth::kPageSignedIn) != std::string::npos;
}

// One sign-in's wait; true when the browser's callback was answered and ended it.
bool sign_in(std::optional<char> flood_byte, const std::filesystem::path& profile) {
    auto listener = vakr::oauth::LoopbackListener::open();
    if (!listener)
        return false;
    const std::uint16_t port = listener->port();
    const auto opened = std::chrono::steady_clock::now();
    auto waited = std::async(std::launch::async, [l = std::move(*listener), opened]() mutable {
        return vakr::oauth::accept_callback(std::move(l), kState, vakr::oauth::CancelWatch{},
                                            opened + kWait);
    });
    const pid_t flooder = flood_byte ? start_flood(port, *flood_byte) : -1;
    std::this_thread::sleep_until(opened + kBrowserDelay);
    const bool answered = browse(port, profile);
    const CallbackResult result = waited.get();
    end(flooder);
    return answered && result == CallbackResult::code(kCode);
}

int answered_of(std::optional<char> flood_byte, const std::filesystem::path& profile) {
    int answered = 0;
    for (int i = 0; i < kRounds; ++i)
        answered += sign_in(flood_byte, profile) ? 1 : 0;
    return answered;
}

struct Counts {
    int flood_x = 0;
    int flood_g = 0;
    int quiet = 0;
};
std::optional<Counts> counts;

void BM_SignInUnderFlood(benchmark::State& state) {
    char folder[] = "/tmp/vakr-bench-browser-XXXXXX";
    const std::filesystem::path profile = ::mkdtemp(folder) != nullptr ? folder : "";
    state.SetLabel(chromium().empty() ? "plain client" : "Chromium");
    for (auto _ : state) {
        Counts c;
        c.quiet = answered_of(std::nullopt, profile);
        c.flood_x = answered_of('x', profile);
        c.flood_g = answered_of('G', profile);
        counts = c;
        state.counters["quiet"] = c.quiet;
        state.counters["flood_x"] = c.flood_x;
        state.counters["flood_G"] = c.flood_g;
    }
    std::error_code ignored;
    std::filesystem::remove_all(profile, ignored);
}
BENCHMARK(BM_SignInUnderFlood)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--flood") == 0)
        flood(static_cast<std::uint16_t>(std::atoi(argv[2])), argv[3][0]);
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
