// The window at the catalogue's full size against the window at a small one. Under its own Xvfb
// and against the dev service serving generated lists (500 catalogue and 500 free fonts, the
// largest the program accepts, and 10 + 10), it starts the real window program (the end-to-end
// build, whose test hook runs the paint probe and the sign-in script in the page), in runs that
// alternate the two sizes. Each run is a first start in a fresh session:
//
// First paint: from the program's start to the first screen frame that shows the page's first
// card with a snapshot applied (window_bench's measure).
//
// Then the page signs in through the browser flow (the dev service approves at once) and shows
// the library's cards. From then on nobody touches the window; its polls go on every 2 seconds.
// Idle CPU: the user and system time of the program and of every process it started (WebKit's
// web and network processes), over the idle span, as a share of one core. Memory: the PSS sum of
// the same processes at the end of the span.
//
//   window_scale_bench [--runs N] [--idle-seconds S] [--large N] [--small N] [--shots DIR]
//                      [--threads]
//   VAKR_BENCH_WINDOW   another build's window program (one built for this service's origin and
//                       CA, with the test hooks), to measure it instead
//   VAKR_BENCH_WINDOW_ENV  "NAME=value ..." set in the window program's environment (to try an
//                       engine setting, say "Malloc=1")
//
// --shots DIR saves a screenshot of each size's last run (after the idle span) into DIR.
// --threads also prints each run's idle CPU by thread (the threads that used at least 0.05 %).
// Prints the runs and their medians, then:
//   FIGURE window_idle_cpu_percent_large <median, % of one core>
//   FIGURE window_idle_cpu_percent_small
//   FIGURE window_idle_cpu_large_vs_small
//   FIGURE window_pss_large_vs_small <ratio of the medians>
//   FIGURE first_paint_large_vs_small <median of the paired ratios>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/json_read.h"
#include "dev-service/scale.h"
#include "e2e/support/display.h"
#include "e2e/support/world.h"
#include "window/figures.h"
#include "window/process_memory.h"
#include "window/screen_watcher.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vakr::bench::Box;
using vakr::bench::epoch_ms;
using vakr::bench::from_epoch_ms;
using vakr::bench::load_average;
using vakr::bench::median;
using vakr::bench::number;
using vakr::bench::ScreenWatcher;
using vakr::e2e::Program;
using vakr::e2e::Session;
using Clock = ScreenWatcher::Clock;

std::string read_text(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The CPU time (user + system, in clock ticks) in one /proc/.../stat text, and the command name.
std::optional<std::pair<std::string, long>> stat_ticks(const std::string& text, pid_t* parent) {
    const auto open = text.find('(');
    const auto close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos)
        return std::nullopt;
    // After "(comm)": state ppid pgrp session tty tpgid flags minflt cminflt majflt
    // cmajflt utime stime ...
    std::istringstream rest(text.substr(close + 1));
    std::string state;
    pid_t ppid = 0;
    long skip = 0, utime = 0, stime = 0;
    rest >> state >> ppid;
    for (int i = 0; i < 9; ++i)
        rest >> skip;
    rest >> utime >> stime;
    if (parent != nullptr)
        *parent = ppid;
    return std::pair{text.substr(open + 1, close - open - 1), utime + stime};
}

// The CPU time (user + system, in clock ticks) of `root` and of every process below it, by
// command name; with `by_thread`, by "process/thread" name, which tells a web process's main
// thread from its collector, allocator and compositor threads.
std::map<std::string, long> tree_cpu_ticks(pid_t root, bool by_thread = false) {
    struct Process {
        pid_t pid;
        std::string name;
        long ticks;
    };
    std::multimap<pid_t, Process> children;  // by parent
    std::optional<Process> top;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        pid_t parent = 0;
        const auto own = stat_ticks(read_text(entry.path() / "stat"), &parent);
        if (!own)
            continue;
        Process process{static_cast<pid_t>(std::stol(name)), own->first, own->second};
        if (process.pid == root)
            top = process;
        children.emplace(parent, process);
    }
    std::map<std::string, long> out;
    if (!top)
        return out;
    auto add = [&](const Process& process, const std::string& label) {
        if (!by_thread) {
            out[label] += process.ticks;
            return;
        }
        std::error_code error;
        for (const auto& task :
             fs::directory_iterator("/proc/" + std::to_string(process.pid) + "/task", error)) {
            if (const auto thread = stat_ticks(read_text(task.path() / "stat"), nullptr))
                out[label + "/" + thread->first] += thread->second;
        }
    };
    add(*top, "window");
    std::vector<pid_t> queue{root};
    for (std::size_t i = 0; i < queue.size(); ++i) {
        auto [begin, end] = children.equal_range(queue[i]);
        for (auto it = begin; it != end; ++it) {
            queue.push_back(it->second.pid);
            add(it->second, it->second.name);
        }
    }
    return out;
}

// What the probe and the sign-in script posted.
struct ProbeLog {
    std::optional<double> card, signed_in, settled;
    int cards = 0;
    Box box;
    std::string background;

    void read(const fs::path& path) {
        std::ifstream file(path);
        std::string line;
        while (std::getline(file, line)) {
            auto value = vakr::base::parse_json(line);
            if (!value || !value->is_object() || !value->find("event"))
                continue;
            const std::string event = value->find("event")->as_string();
            const double t = number(value->find("t"));
            if (event == "card") {
                card = t;
                box = Box{static_cast<int>(number(value->find("x"))),
                          static_cast<int>(number(value->find("y"))),
                          static_cast<int>(number(value->find("width"))),
                          static_cast<int>(number(value->find("height")))};
                if (const auto* colour = value->find("background"); colour && colour->is_string())
                    background = colour->as_string();
            } else if (event == "signed-in") {
                signed_in = t;
                cards = static_cast<int>(number(value->find("cards")));
            } else if (event == "settled") {
                settled = t;
            }
        }
    }
};

struct Run {
    double first_paint_ms = 0;  // start to the first card on the screen
    double signed_in_ms = 0;    // start to every card of the signed-in library in the document
    int cards = 0;
    double idle_cpu_percent = 0;
    double pss_mb = 0;
    std::map<std::string, double> cpu_by_process;  // % of a core over the idle span
    std::map<std::string, double> cpu_by_thread;   // the same by "process/thread", with --threads
    std::map<std::string, double> pss_by_process;  // MB
};

// One size: the dev service serving lists of that size, the browser that approves sign-ins.
struct Scene {
    std::size_t size;
    std::unique_ptr<vakr::e2e::World> world;
    std::string script;  // the probe and the sign-in script for this size
};

class Bench {
  public:
    Bench(ScreenWatcher& watcher, const vakr::e2e::Display& display, std::chrono::seconds idle,
          std::string window_program, bool threads)
        : watcher_(watcher),
          display_(display),
          idle_(idle),
          window_program_(std::move(window_program)),
          threads_(threads) {}

    std::optional<Run> measure(Scene& scene, const std::optional<fs::path>& shot) {
        Session session;
        const fs::path log = session.root() / "probe.log";
        const fs::path script = session.root() / "probe.js";
        std::ofstream(script) << scene.script;
        session.extra = scene.world->session().extra;  // the approving browser
        // With a display, xdg-open would hand the address to the machine's own browser before
        // it looked at $BROWSER: a stand-in first on the search path goes to $BROWSER at once.
        {
            const fs::path open = session.bin_folder() / "xdg-open";
            std::ofstream(open) << "#!/bin/sh\nexec \"$BROWSER\" \"$@\"\n";
            fs::permissions(open, fs::perms::owner_all);
        }
        session.extra["DISPLAY"] = display_.name();
        session.extra["GDK_BACKEND"] = "x11";
        session.extra["VAKR_TEST_PAGE_SCRIPT"] = script.string();
        session.extra["VAKR_TEST_PAGE_LOG"] = log.string();
        if (const char* settings = std::getenv("VAKR_BENCH_WINDOW_ENV")) {
            std::istringstream words(settings);
            for (std::string word; words >> word;) {
                if (const auto equals = word.find('='); equals != std::string::npos && equals > 0)
                    session.extra[word.substr(0, equals)] = word.substr(equals + 1);
            }
        }

        watcher_.start();
        const auto spawned = Clock::now();
        Program program(window_program_, session);
        const double t0 = epoch_ms(spawned);
        const std::string name = std::to_string(scene.size) + "+" + std::to_string(scene.size);

        ProbeLog probe;
        std::optional<Clock::time_point> shown;
        std::optional<Box> box;
        std::optional<vakr::bench::Rgb> colour;
        auto deadline = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < deadline && !program.wait(0ms)) {
            if (!probe.card) {
                probe.read(log);
            } else if (!box) {
                colour = vakr::bench::parse_css_colour(probe.background);
                const auto window = watcher_.top_level();
                if (!colour || !window)
                    break;
                box = Box{probe.box.x + window->x, probe.box.y + window->y, probe.box.width,
                          probe.box.height};
            }
            if (box && (shown = watcher_.shown(*box, *colour, from_epoch_ms(*probe.card))))
                break;
            std::this_thread::sleep_for(2ms);
        }
        watcher_.stop();
        while (shown && !probe.settled && std::chrono::steady_clock::now() < deadline &&
               !program.wait(0ms)) {
            std::this_thread::sleep_for(50ms);
            probe.read(log);
        }
        if (!shown || !probe.settled) {
            std::cerr << name << ": " << (shown ? "never signed in" : "the card never showed")
                      << "; the browser was "
                      << (scene.world->recorded_address().empty() ? "not " : "") << "started";
            for (const auto& failure : scene.world->take_browser_failures())
                std::cerr << "; the browser failed: " << failure;
            std::cerr << "; stderr:\n"
                      << program.standard_error() << "\nprobe log:\n"
                      << read_text(log) << "\n";
            program.signal(SIGTERM);
            program.wait(60s);
            return std::nullopt;
        }
        Run run;
        run.first_paint_ms = epoch_ms(*shown) - t0;
        run.signed_in_ms = *probe.signed_in - t0;
        run.cards = probe.cards;

        // Let the sign-in's own work (its snapshot, the first polls) end, then measure.
        std::this_thread::sleep_for(3s);
        const auto ticks_before = tree_cpu_ticks(program.pid());
        const auto threads_before = threads_ ? tree_cpu_ticks(program.pid(), true) : decltype(ticks_before){};
        const auto before = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(idle_);
        const auto ticks_after = tree_cpu_ticks(program.pid());
        const auto threads_after = threads_ ? tree_cpu_ticks(program.pid(), true) : decltype(ticks_after){};
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
        const double per_tick = 100.0 / static_cast<double>(::sysconf(_SC_CLK_TCK)) / seconds;
        auto spent = [&](const auto& earlier, const auto& later, auto& out) {
            for (const auto& [name, ticks] : later) {
                const auto then = earlier.find(name);
                const long used = ticks - (then == earlier.end() ? 0 : then->second);
                out[name] = per_tick * static_cast<double>(used);
            }
        };
        spent(ticks_before, ticks_after, run.cpu_by_process);
        spent(threads_before, threads_after, run.cpu_by_thread);
        for (const auto& [process, percent] : run.cpu_by_process)
            run.idle_cpu_percent += percent;
        long kib = 0;
        for (const auto& process : vakr::bench::process_tree_memory(program.pid())) {
            const long own = std::max(0L, process.own_kib.value_or(process.pss_kib));
            kib += own;
            run.pss_by_process[process.name] += static_cast<double>(own) / 1024.0;
        }
        run.pss_mb = static_cast<double>(kib) / 1024.0;

        if (shot) {
            Session shot_session;
            shot_session.extra["DISPLAY"] = display_.name();
            const fs::path target = *shot / ("window-" + name + ".png");
            Program import("/usr/bin/import", shot_session, {"-window", "root", target.string()});
            if (import.wait(30s) != 0)
                std::cerr << "no screenshot " << target << "\n";
        }
        program.signal(SIGTERM);
        if (!program.wait(120s))
            std::cerr << name << ": did not end on SIGTERM\n";
        return run;
    }

  private:
    ScreenWatcher& watcher_;
    const vakr::e2e::Display& display_;
    std::chrono::seconds idle_;
    std::string window_program_;
    bool threads_;
};

int usage() {
    std::cerr << "usage: window_scale_bench [--runs N] [--idle-seconds S] [--large N] "
                 "[--small N] [--shots DIR] [--threads]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 3, idle_seconds = 60;
    std::size_t large = vakr::devservice::k_max_scale, small = 10;
    std::optional<fs::path> shots;
    bool threads = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--threads") {
            threads = true;
            continue;
        }
        if (i + 1 >= argc)
            return usage();
        const std::string value = argv[++i];
        const int n = std::atoi(value.c_str());
        if (arg == "--runs" && n > 0) {
            runs = n;
        } else if (arg == "--idle-seconds" && n > 0) {
            idle_seconds = n;
        } else if (arg == "--large" && n > 0) {
            large = static_cast<std::size_t>(n);
        } else if (arg == "--small" && n > 0) {
            small = static_cast<std::size_t>(n);
        } else if (arg == "--shots") {
            shots = value;
            fs::create_directories(*shots);
        } else {
            return usage();
        }
    }
    std::signal(SIGPIPE, SIG_IGN);
    const std::string load_before = load_average();
    const std::string probe = read_text(VAKR_WINDOW_PROBE);
    const std::string sign_in = read_text(VAKR_WINDOW_SIGN_IN);
    const std::string template_font =
        read_text(fs::path(VAKR_SOURCE_DIR) / "frontend" / "public" / "demo" / "demo-sans.ttf");

    const Session display_session;
    const vakr::e2e::Display xvfb(display_session);
    ScreenWatcher watcher(xvfb.name());
    // Another build's window (one built for this service's origin and CA), to compare builds.
    const char* other = std::getenv("VAKR_BENCH_WINDOW");
    Bench bench(watcher, xvfb, std::chrono::seconds(idle_seconds),
                other != nullptr && other[0] != '\0' ? other : VAKR_E2E_WINDOW, threads);

    // One dev service at a time holds the port: each size's scene is made for its runs.
    auto make_scene = [&](std::size_t size) -> std::optional<Scene> {
        Scene scene{size, nullptr, ""};
        try {
            scene.world = std::make_unique<vakr::e2e::World>();
        } catch (const std::exception& error) {
            std::cerr << "window_scale_bench: " << error.what() << "\n";
            return std::nullopt;
        }
        if (auto served =
                vakr::devservice::serve_scaled_lists(scene.world->service(), size, template_font);
            !served) {
            std::cerr << "window_scale_bench: " << served.error() << "\n";
            return std::nullopt;
        }
        scene.world->use_approving_browser();
        // The catalogue lists two styles per family: one card for each two fonts.
        scene.script = probe + "\nconst vakrExpectedCards = " + std::to_string((size + 1) / 2) +
                       ";\n" + sign_in;
        return scene;
    };

    std::printf(
        "window at %zu + %zu against %zu + %zu fonts, %d runs each, idle %d s after "
        "sign-in\n",
        large, large, small, small, runs, idle_seconds);
    std::printf("  %-4s %-9s %11s %11s %6s %10s %8s\n", "run", "lists", "first paint", "signed in",
                "cards", "idle CPU", "PSS");
    std::map<std::size_t, std::vector<Run>> results;
    std::vector<double> paint_ratios;
    for (int i = 0; i < runs; ++i) {
        // Alternate the order so that neither always starts on a machine warmed by the other.
        const std::size_t order[2] = {i % 2 == 0 ? large : small, i % 2 == 0 ? small : large};
        std::map<std::size_t, Run> pair;
        for (std::size_t size : order) {
            auto scene = make_scene(size);
            if (!scene)
                return 1;
            auto run = bench.measure(*scene, i + 1 == runs ? shots : std::nullopt);
            if (!run)
                return 1;
            std::printf("  %-4d %4zu+%-4zu %9.1f ms %8.1f ms %6d %8.2f %% %5.1f MB  (", i + 1, size,
                        size, run->first_paint_ms, run->signed_in_ms, run->cards,
                        run->idle_cpu_percent, run->pss_mb);
            for (const auto& [process, percent] : run->cpu_by_process)
                std::printf(" %s %.2f %%", process.c_str(), percent);
            std::printf(";");
            for (const auto& [process, mb] : run->pss_by_process)
                std::printf(" %s %.1f MB", process.c_str(), mb);
            std::printf(" )\n");
            // The threads that used at least a twentieth of a percent of a core.
            if (threads) {
                std::printf("       threads:");
                for (const auto& [thread, percent] : run->cpu_by_thread) {
                    if (percent >= 0.05)
                        std::printf(" %s %.2f %%", thread.c_str(), percent);
                }
                std::printf("\n");
            }
            std::fflush(stdout);
            pair[size] = *run;
            results[size].push_back(*run);
        }
        paint_ratios.push_back(pair[large].first_paint_ms / pair[small].first_paint_ms);
    }
    auto medians = [&](std::size_t size) {
        std::vector<double> paint, cpu, pss;
        for (const Run& r : results[size]) {
            paint.push_back(r.first_paint_ms);
            cpu.push_back(r.idle_cpu_percent);
            pss.push_back(r.pss_mb);
        }
        return std::array<double, 3>{median(paint), median(cpu), median(pss)};
    };
    const auto big = medians(large), little = medians(small);
    for (auto [size, m] : {std::pair{large, big}, std::pair{small, little}}) {
        std::printf(
            "  median %zu+%zu: first paint %.1f ms, idle CPU %.2f %% of a core, PSS %.1f "
            "MB\n",
            size, size, m[0], m[1], m[2]);
    }
    std::printf("load average before: %s, after: %s (%u processors)\n", load_before.c_str(),
                load_average().c_str(), std::thread::hardware_concurrency());
    std::printf("FIGURE window_idle_cpu_percent_large %.2f\n", big[1]);
    std::printf("FIGURE window_idle_cpu_percent_small %.2f\n", little[1]);
    std::printf("FIGURE window_idle_cpu_large_vs_small %.2f\n",
                little[1] > 0 ? big[1] / little[1] : 0.0);
    std::printf("FIGURE window_pss_large_vs_small %.2f\n", big[2] / little[2]);
    std::printf("FIGURE first_paint_large_vs_small %.2f\n", median(paint_ratios));
    return 0;
}
