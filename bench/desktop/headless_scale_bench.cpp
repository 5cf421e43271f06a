// The headless program with the largest lists and every catalogue font active, against the dev
// service serving 500 + 500 generated fonts (dev-service/scale.h), signed in through the browser
// flow (the service approves at once). In one session:
//
//   1. activates all 500 catalogue fonts; the last activation's journal writes are counted: each
//      rewrite of the journal (a new "journal.json" renamed into place, seen through inotify)
//      times the journal's size afterwards;
//   2. kills the program (SIGKILL) and starts it again: the time from that start to the answer
//      of a snapshot sent at once, while start-up removes the 500 fonts its journal records,
//      against the same start in a session with nothing to recover;
//   3. signs in, activates the 500 again and asks the program to close: the time until it has
//      ended (every font removed), against the same with none active.
//
//   headless_scale_bench [--fonts N]
//
// Prints the steps, then:
//   FIGURE headless_exit_seconds_500_active
//   FIGURE headless_exit_500_active_vs_none
//   FIGURE headless_first_answer_after_crash_seconds_500_active
//   FIGURE headless_first_answer_after_crash_vs_clean_start
//   FIGURE journal_bytes_per_activation_at_500

#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "dev-service/scale.h"
#include "e2e/support/world.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using vakr::e2e::Bridge;
using vakr::e2e::World;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string id_of(std::size_t n) {
    char text[32];
    std::snprintf(text, sizeof text, "scale-%03zu", n);
    return text;
}

bool fail(const std::string& what) {
    std::cerr << "headless_scale_bench: " << what << "\n";
    return false;
}

bool sign_in(Bridge& bridge) {
    const auto answer = bridge.call("login_browser");
    return answer.ok || fail("sign-in failed: " + answer.body);
}

// Activates scale-001 … scale-N.
bool activate_all(Bridge& bridge, std::size_t count) {
    for (std::size_t n = 1; n <= count; ++n) {
        const auto answer = bridge.call("activate", "{\"id\":\"" + id_of(n) + "\"}");
        if (!answer.ok)
            return fail("activate " + id_of(n) + ": " + answer.body);
    }
    return true;
}

// Counts the rewrites of the journal in `store` while `action` runs.
class JournalWrites {
  public:
    explicit JournalWrites(const fs::path& store) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ >= 0)
            // The close of each written file comes between two renames: the kernel merges an event
            // into an identical one still unread, so renames alone could count one for two.
            inotify_add_watch(fd_, store.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);
    }
    ~JournalWrites() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // How many times a new "journal.json" was renamed into place since the last call.
    int take() {
        int count = 0;
        alignas(inotify_event) char buffer[16384];
        for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;) {
            for (char* p = buffer; p < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(p);
                if ((event->mask & IN_MOVED_TO) && event->len > 0 &&
                    std::string(event->name) == "journal.json")
                    ++count;
                p += sizeof(inotify_event) + event->len;
            }
        }
        return count;
    }
    bool ok() const { return fd_ >= 0; }

  private:
    int fd_;
};

// The time from a start of the program to the answer of a snapshot sent at once.
std::optional<double> first_answer(World& world, Bridge*& out, std::unique_ptr<Bridge>& holder) {
    const auto start = Clock::now();
    holder = std::make_unique<Bridge>(world.start_headless());
    const auto answer = holder->call("snapshot");
    const double seconds = seconds_since(start);
    out = holder.get();
    if (!answer.ok) {
        fail("no first answer: " + answer.body);
        return std::nullopt;
    }
    return seconds;
}

// Asks the program to close and waits until it has ended.
std::optional<double> exit_time(Bridge& bridge) {
    const auto start = Clock::now();
    bridge.program().send_line(R"({"id":0,"event":"close"})");
    const auto status = bridge.program().wait(300s);
    const double seconds = seconds_since(start);
    if (status != 0) {
        fail("the program did not end cleanly: " + bridge.program().standard_error());
        return std::nullopt;
    }
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t fonts = vakr::devservice::k_max_scale;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--fonts" && i + 1 < argc && std::atoi(argv[i + 1]) > 0) {
            fonts = static_cast<std::size_t>(std::atoi(argv[++i]));
        } else {
            std::cerr << "usage: headless_scale_bench [--fonts N]\n";
            return 2;
        }
    }
    std::signal(SIGPIPE, SIG_IGN);
    std::ifstream font_file(
        fs::path(VAKR_SOURCE_DIR) / "frontend" / "public" / "demo" / "demo-sans.ttf",
        std::ios::binary);
    const std::string template_font((std::istreambuf_iterator<char>(font_file)),
                                    std::istreambuf_iterator<char>());
    std::unique_ptr<World> started;
    try {
        started = std::make_unique<World>();
    } catch (const std::exception& error) {
        fail(error.what());
        return 1;
    }
    World& world = *started;
    if (auto served = vakr::devservice::serve_scaled_lists(world.service(), fonts, template_font);
        !served) {
        fail(served.error());
        return 1;
    }
    world.use_approving_browser();
    std::printf("headless program, %zu catalogue + %zu free fonts\n", fonts, fonts);

    // A clean start and exit of the same session first: the peers.
    Bridge* bridge = nullptr;
    std::unique_ptr<Bridge> holder;
    const auto clean_start = first_answer(world, bridge, holder);
    if (!clean_start || !sign_in(*bridge))
        return 1;
    const auto empty_exit = exit_time(*bridge);
    if (!empty_exit)
        return 1;

    // 1. Every catalogue font active; the last activation's journal writes.
    if (!first_answer(world, bridge, holder) || !sign_in(*bridge))
        return 1;
    const auto begun = Clock::now();
    if (!activate_all(*bridge, fonts - 1))
        return 1;
    const fs::path store = world.session().app_folder() / "managed-fonts";
    JournalWrites writes(store);
    if (!writes.ok())
        return 1;
    writes.take();
    const auto last = bridge->call("activate", "{\"id\":\"" + id_of(fonts) + "\"}");
    if (!last.ok) {
        fail("activate " + id_of(fonts) + ": " + last.body);
        return 1;
    }
    const int rewrites = writes.take();
    const auto journal_size = fs::file_size(store / "journal.json");
    std::printf(
        "  activated %zu fonts in %.1f s; the last one rewrote the %ju-byte journal %d "
        "times\n",
        fonts, seconds_since(begun), static_cast<std::uintmax_t>(journal_size), rewrites);

    // 2. A crash with every font active, and the next start.
    bridge->program().terminate();
    bridge->program().wait(30s);
    const auto after_crash = first_answer(world, bridge, holder);
    if (!after_crash)
        return 1;
    std::printf("  first answer: %.3f s after a crash with %zu active, %.3f s on a clean start\n",
                *after_crash, fonts, *clean_start);

    // 3. Every font active again, and a normal exit.
    if (!sign_in(*bridge) || !activate_all(*bridge, fonts))
        return 1;
    const auto full_exit = exit_time(*bridge);
    if (!full_exit)
        return 1;
    const auto left = world.session().listed_fonts().size();
    std::printf("  exit: %.3f s with %zu active (%zu left registered), %.3f s with none\n",
                *full_exit, fonts, left, *empty_exit);

    std::printf("FIGURE headless_exit_seconds_500_active %.3f\n", *full_exit);
    std::printf("FIGURE headless_exit_500_active_vs_none %.2f\n", *full_exit / *empty_exit);
    std::printf("FIGURE headless_first_answer_after_crash_seconds_500_active %.3f\n", *after_crash);
    std::printf("FIGURE headless_first_answer_after_crash_vs_clean_start %.2f\n",
                *after_crash / *clean_start);
    std::printf("FIGURE journal_bytes_per_activation_at_500 %ju\n",
                static_cast<std::uintmax_t>(journal_size) * static_cast<std::uintmax_t>(rewrites));
    return left == 0 ? 0 : 1;
}
