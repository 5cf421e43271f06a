// The window as a user meets it, against the engine's floor. Under its own Xvfb and against the
// dev service, it starts, in pairs and in alternating order, the real window program (the
// end-to-end build, whose test hook runs the paint probe in the page) and vakr-engine-floor
// (the same engine, page and assets with one fixed snapshot: the least any program of ours can
// take). Each run is a first start in a fresh session.
//
// First paint: from the program's start to the first screen frame that shows the page's first
// card (its empty card when the list is empty) with a snapshot applied, as the X server shows
// it. The probe reports when and where the card is in the document; a thread watching the
// screen says when it appeared there.
//
// Memory: the PSS of the program and of every process it started (WebKit's web and network
// processes), idle for a while after that first paint. The kernel's PSS shrinks when other
// programs on the machine map the same libraries; the figure is the program's own share (as on
// a quiet machine) when the benchmark may read page frames, else the kernel's.
//
//   window_bench [--runs N] [--memory-runs N] [--idle-seconds S]
//
// Prints the runs, their medians and the machine's load, then the two figures:
//   FIGURE first_paint_vs_engine_floor <median of the paired ratios>
//   FIGURE window_total_pss_mb <median total of the window's runs>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/json_read.h"
#include "e2e/support/display.h"
#include "e2e/support/world.h"
#include "window/figures.h"
#include "window/process_memory.h"
#include "window/screen_watcher.h"

namespace {

using namespace std::chrono_literals;
using vakr::bench::Box;
using vakr::bench::epoch_ms;
using vakr::bench::from_epoch_ms;
using vakr::bench::load_average;
using vakr::bench::median;
using vakr::bench::number;
using vakr::bench::ProcessMemory;
using vakr::bench::ScreenWatcher;
using vakr::e2e::Program;
using vakr::e2e::Session;
using Clock = ScreenWatcher::Clock;

std::string from_env(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0' ? value : fallback;
}

// What the probe in the page reported.
struct ProbeLog {
    std::optional<double> start;  // epoch ms
    std::optional<double> card;
    std::optional<double> frame;
    Box box;
    std::string background;

    void read(const std::filesystem::path& path) {
        std::ifstream file(path);
        std::string line;
        while (std::getline(file, line)) {
            auto value = vakr::base::parse_json(line);
            if (!value || !value->is_object() || !value->find("event"))
                continue;
            const std::string event = value->find("event")->as_string();
            const double t = number(value->find("t"));
            if (event == "start") {
                start = t;
            } else if (event == "frame") {
                frame = t;
            } else if (event == "card") {
                card = t;
                box = Box{static_cast<int>(number(value->find("x"))),
                          static_cast<int>(number(value->find("y"))),
                          static_cast<int>(number(value->find("width"))),
                          static_cast<int>(number(value->find("height")))};
                if (const auto* colour = value->find("background"); colour && colour->is_string())
                    background = colour->as_string();
            }
        }
    }
};

struct Run {
    double document_ms = 0;  // the page's document began
    double card_ms = 0;      // the card with a snapshot is in the document
    double frame_ms = 0;     // the engine's rendering update after it
    double shown_ms = 0;     // the card on the screen
    std::vector<ProcessMemory> memory;
};

// How a subject is started in a session, with the probe's log file.
using Starter = std::function<std::unique_ptr<Program>(Session&, const std::string& log)>;

struct Subject {
    std::string name;
    Starter start;
};

std::optional<Run> measure(const Subject& subject, ScreenWatcher& watcher,
                           std::chrono::seconds idle) {
    Session session;
    const std::string log = (session.root() / "probe.log").string();
    watcher.start();
    const auto spawned = Clock::now();
    auto program = subject.start(session, log);
    const double t0 = epoch_ms(spawned);

    std::optional<Run> run;
    ProbeLog probe;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    std::optional<Clock::time_point> shown;
    std::optional<Box> box;  // the card on the screen
    std::optional<vakr::bench::Rgb> colour;
    while (std::chrono::steady_clock::now() < deadline && !program->wait(0ms)) {
        if (!probe.card) {
            probe.read(log);
        } else if (!box) {
            colour = vakr::bench::parse_css_colour(probe.background);
            const auto window = watcher.top_level();
            if (!colour || !window) {
                std::cerr << subject.name << ": no card colour or window\n";
                break;
            }
            box = Box{probe.box.x + window->x, probe.box.y + window->y, probe.box.width,
                      probe.box.height};
        }
        if (box) {
            shown = watcher.shown(*box, *colour, from_epoch_ms(*probe.card));
            if (shown)
                break;
        }
        std::this_thread::sleep_for(2ms);
    }
    watcher.stop();
    if (shown) {
        probe.read(log);
        run = Run{};
        run->document_ms = probe.start.value_or(t0) - t0;
        run->card_ms = *probe.card - t0;
        run->frame_ms = probe.frame.value_or(*probe.card) - t0;
        run->shown_ms = epoch_ms(*shown) - t0;
        if (idle.count() > 0) {
            std::this_thread::sleep_until(*shown + idle);
            run->memory = vakr::bench::process_tree_memory(program->pid());
        }
    } else {
        std::cerr << subject.name << ": the card never showed ("
                  << (probe.card ? "in the document at " + std::to_string(*probe.card - t0) + " ms"
                                 : "not in the document")
                  << ", status " << program->wait(0ms).value_or(-1) << "); stderr:\n"
                  << program->standard_error() << "\nprobe log:\n"
                  << std::ifstream(log).rdbuf() << "\n";
    }
    program->signal(SIGTERM);
    if (!program->wait(60s))
        std::cerr << subject.name << ": did not end on SIGTERM\n";
    return run;
}

// The kernel's total, and the program's own when it could be read.
std::pair<double, std::optional<double>> total_mb(const std::vector<ProcessMemory>& memory) {
    long kib = 0, own = 0;
    bool all_own = true;
    for (const auto& process : memory) {
        kib += std::max(0L, process.pss_kib);
        all_own = all_own && process.own_kib;
        own += process.own_kib.value_or(0);
    }
    std::optional<double> own_mb;
    if (all_own)
        own_mb = own / 1024.0;
    return {kib / 1024.0, own_mb};
}

void print_memory(const std::string& name, const std::vector<ProcessMemory>& memory) {
    const auto [total, own] = total_mb(memory);
    std::printf("  %-6s", name.c_str());
    for (const auto& process : memory) {
        std::printf("  %s %.1f", process.name.c_str(), process.pss_kib / 1024.0);
        if (process.own_kib)
            std::printf(" (%.1f)", *process.own_kib / 1024.0);
    }
    std::printf("  = %.1f MB", total);
    if (own)
        std::printf(" (%.1f MB its own)", *own);
    std::printf("\n");
}

int usage() {
    std::cerr << "usage: window_bench [--runs N] [--memory-runs N] [--idle-seconds S]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 10, memory_runs = 3, idle_seconds = 10;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            return usage();
        const int value = std::atoi(argv[++i]);
        if (arg == "--runs" && value > 0) {
            runs = value;
        } else if (arg == "--memory-runs" && value >= 0) {
            memory_runs = value;
        } else if (arg == "--idle-seconds" && value >= 0) {
            idle_seconds = value;
        } else {
            return usage();
        }
    }
    std::signal(SIGPIPE, SIG_IGN);
    const std::string window_program = from_env("VAKR_BENCH_WINDOW", VAKR_E2E_WINDOW);
    const std::string floor_program = from_env("VAKR_BENCH_FLOOR", VAKR_ENGINE_FLOOR);
    const std::string probe_script = VAKR_WINDOW_PROBE;
    const std::string load_before = load_average();

    const Session display_session;
    const vakr::e2e::Display xvfb(display_session);
    ScreenWatcher watcher(xvfb.name());
    // A port that another listener holds (another dev service or end-to-end run) fails the
    // service's start, which names it.
    std::unique_ptr<vakr::e2e::World> started;
    try {
        started = std::make_unique<vakr::e2e::World>();
    } catch (const std::exception& error) {
        std::cerr << "window_bench: " << error.what() << "\n";
        return 1;
    }
    vakr::e2e::World& world = *started;

    // The floor's one snapshot: what the window's page gets first from this service.
    const auto snapshot_file = world.session().root() / "snapshot.json";
    {
        vakr::e2e::Bridge headless(world.start_headless());
        const auto answer = headless.call("snapshot");
        if (!answer.ok) {
            std::cerr << "no snapshot from the headless program: " << answer.raw << "\n";
            return 1;
        }
        std::ofstream(snapshot_file) << answer.body;
        headless.program().send_line(R"({"id":0,"event":"close"})");
        headless.program().wait(60s);
    }

    auto display_env = [&](Session& session) {
        session.extra["DISPLAY"] = xvfb.name();
        session.extra["GDK_BACKEND"] = "x11";
    };
    const Subject window{"window", [&](Session& session, const std::string& log) {
                             display_env(session);
                             session.extra["VAKR_TEST_PAGE_SCRIPT"] = probe_script;
                             session.extra["VAKR_TEST_PAGE_LOG"] = log;
                             return std::make_unique<Program>(window_program, session);
                         }};
    const Subject floor{
        "floor", [&](Session& session, const std::string& log) {
            display_env(session);
            return std::make_unique<Program>(
                floor_program, session,
                std::vector<std::string>{snapshot_file.string(), probe_script, log});
        }};

    std::printf("window first paint against the engine floor, %d paired runs (ms from start)\n",
                runs);
    std::printf("  %-4s %-6s %9s %9s %9s %9s\n", "run", "who", "document", "in DOM", "engine",
                "on screen");
    std::vector<double> ratios, window_shown, floor_shown;
    std::vector<double> window_parts[3], floor_parts[3];
    for (int i = 0; i < runs; ++i) {
        // Alternate the order so that neither always starts on a machine warmed by the other.
        const bool window_first = i % 2 == 0;
        std::optional<Run> results[2];
        for (int k = 0; k < 2; ++k) {
            const bool is_window = (k == 0) == window_first;
            results[is_window ? 0 : 1] = measure(is_window ? window : floor, watcher, 0s);
        }
        if (!results[0] || !results[1])
            return 1;
        for (int k = 0; k < 2; ++k) {
            const Run& r = *results[k];
            std::printf("  %-4d %-6s %9.1f %9.1f %9.1f %9.1f\n", i + 1, k == 0 ? "window" : "floor",
                        r.document_ms, r.card_ms, r.frame_ms, r.shown_ms);
            auto* parts = k == 0 ? window_parts : floor_parts;
            parts[0].push_back(r.document_ms);
            parts[1].push_back(r.card_ms);
            parts[2].push_back(r.frame_ms);
        }
        window_shown.push_back(results[0]->shown_ms);
        floor_shown.push_back(results[1]->shown_ms);
        ratios.push_back(results[0]->shown_ms / results[1]->shown_ms);
    }
    std::printf("  median window: document %.1f, in DOM %.1f, engine %.1f, on screen %.1f ms\n",
                median(window_parts[0]), median(window_parts[1]), median(window_parts[2]),
                median(window_shown));
    std::printf("  median floor:  document %.1f, in DOM %.1f, engine %.1f, on screen %.1f ms\n",
                median(floor_parts[0]), median(floor_parts[1]), median(floor_parts[2]),
                median(floor_shown));

    std::vector<double> window_totals;
    bool own_figures = true;
    if (memory_runs > 0) {
        std::printf(
            "memory, PSS in MB idle %d s after the first paint; in brackets each process's share "
            "of "
            "the program's pages alone, as on a quiet machine\n",
            idle_seconds);
        for (int i = 0; i < memory_runs; ++i) {
            for (const Subject* subject : {&window, &floor}) {
                auto r = measure(*subject, watcher, std::chrono::seconds(idle_seconds));
                if (!r)
                    return 1;
                print_memory(subject->name, r->memory);
                if (subject == &window) {
                    const auto [total, own] = total_mb(r->memory);
                    window_totals.push_back(own.value_or(total));
                    own_figures = own_figures && own.has_value();
                }
            }
        }
    }
    std::printf("load average before: %s, after: %s (%u processors)\n", load_before.c_str(),
                load_average().c_str(), std::thread::hardware_concurrency());
    std::printf("FIGURE first_paint_vs_engine_floor %.2f\n", median(ratios));
    if (!window_totals.empty()) {
        if (!own_figures) {
            std::printf(
                "(the program's own share needs root; the figure is the kernel's PSS, lower when "
                "other programs on the machine map WebKit too)\n");
        }
        std::printf("FIGURE window_total_pss_mb %.1f\n", median(window_totals));
    }
    return 0;
}
