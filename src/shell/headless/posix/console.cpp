#include "shell/headless/console.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace vakr::shell {
namespace {

sigset_t exit_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

}  // namespace

std::size_t read_standard_input(char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, size);
        if (n < 0 && errno == EINTR)
            continue;
        return n > 0 ? static_cast<std::size_t>(n) : 0;
    }
}

bool write_standard_output(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void prepare_exit_requests() {
    // Blocked here, so in every thread started afterwards: the watcher takes them with sigwait.
    const sigset_t set = exit_signals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // A closed output is seen as a failed write, not as a signal.
    signal(SIGPIPE, SIG_IGN);
}

void watch_exit_requests(std::function<void()> request) {
    std::thread([request = std::move(request)] {
        const sigset_t set = exit_signals();
        for (;;) {
            int signal_number = 0;
            if (sigwait(&set, &signal_number) == 0)
                request();
        }
    }).detach();
}

}  // namespace vakr::shell
