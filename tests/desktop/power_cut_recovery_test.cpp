// Every disk state that a power cut can leave in the two font stores recovers at the next start.
//
// Each scenario runs real store operations (activations, removals, sign-out's removal, the
// start-up and exit clean-ups, free-font updates) while the file changes they make through the
// platform layer are recorded. After every prefix of that record, every state that a file
// system may show after a power cut is built, under the model stated in
// platform/fake/power_cut.h: content written since a file's last flush lost, cut short or kept;
// each creation, rename and deletion since its folder's last flush undone or kept. The program
// then starts on each state in a new session, where nothing is registered any more (a session
// registration does not outlive a power cut), and must:
// - read both journals (no torn or empty "journal.json"),
// - leave no record and no font file, with no notice,
// - and close: the exit hand-shake ends with code 0.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "backend/api_client.h"
#include "backend/config.h"
#include "base/clock.h"
#include "base/fifo_mutex.h"
#include "base/sha256.h"
#include "desktop/exit_handshake.h"
#include "desktop/state.h"
#include "desktop/support/managed_state_fixture.h"
#include "fonts/journal.h"
#include "platform/fake/fake_font_registry.h"
#include "platform/fake/power_cut.h"
#include "service/service_state.h"
#include "support/case_names.h"
#include "support/free_font_record.h"
#include "support/sfnt_builder.h"
#include "support/temp_dir.h"

namespace vakr::desktop {
namespace {

namespace fs = std::filesystem;
using platform::DiskImage;
using platform::FakeFontRegistry;
using platform::PowerCutRecorder;
using platform::RecordedChange;

constexpr const char* kStores[] = {"managed-fonts", "free-fonts"};

fonts::FreeFont free_font(const std::string& id, std::u16string_view family) {
    return vakr::testing::free_font_record(id, vakr::testing::font_of_family(family));
}

service::ServiceEnvironment environment(std::shared_ptr<FakeFontRegistry> registry) {
    // Reading the built-in roots is most of a start's cost; one client serves every start.
    static const Result<backend::ApiClient> client =
        backend::ApiClient::create(backend::default_config());
    service::ServiceEnvironment made;
    made.registry = std::move(registry);
    made.clock = std::make_shared<base::ManualClock>();
    made.make_client = [] { return client; };
    return made;
}

// The program as a scenario drives it: one folder, one session's registry.
struct Program {
    fs::path folder;
    std::shared_ptr<FakeFontRegistry> registry = std::make_shared<FakeFontRegistry>();
    std::optional<service::ServiceState> state;

    void start() {
        auto built = service::new_service_state(folder, environment(registry));
        ASSERT_TRUE(built) << built.error();
        state.emplace(std::move(*built));
    }
    void activate(const std::string& id, std::u16string_view family) {
        const std::string data = vakr::testing::font_of_family(family);
        ASSERT_TRUE(state->managed_store.install(id, data, base::sha256_hex(data)));
    }
    void list_free(const std::string& id, std::u16string_view family) {
        ASSERT_TRUE(state->free_store.set_free_fonts({free_font(id, family)}));
    }
    void activate_free(const std::string& id, std::u16string_view family) {
        ASSERT_TRUE(state->free_store.install_free_font(id, vakr::testing::font_of_family(family)));
    }
    // The process ends without cleaning up, and a new session begins.
    void crash() {
        state.reset();
        registry = std::make_shared<FakeFontRegistry>();
    }
};

struct Scenario {
    const char* name;
    std::function<void(Program&)> before;  // not recorded
    std::function<void(Program&)> recorded;
};

const std::vector<Scenario>& scenarios() {
    static const std::vector<Scenario> list = {
        {"first start, then an activation", [](Program&) {},
         [](Program& run) {
             run.start();
             run.activate("a", u"Alpha");
         }},
        {"two activations and a deactivation", [](Program& run) { run.start(); },
         [](Program& run) {
             run.activate("a", u"Alpha");
             run.activate("b", u"Beta");
             EXPECT_TRUE(run.state->managed_store.remove("a"));
         }},
        {"an activation that the session refuses",
         [](Program& run) {
             run.start();
             run.registry->fail_next_add();
         },
         [](Program& run) {
             const std::string data = vakr::testing::font_of_family(u"Alpha");
             EXPECT_FALSE(run.state->managed_store.install("a", data, base::sha256_hex(data)));
         }},
        {"sign-out removes every catalogue font",
         [](Program& run) {
             run.start();
             run.activate("a", u"Alpha");
             run.activate("b", u"Beta");
         },
         [](Program& run) { EXPECT_TRUE(run.state->managed_store.remove_all()); }},
        {"a free font, its update and its removal",
         [](Program& run) {
             run.start();
             run.list_free("free-a", u"Free One");
         },
         [](Program& run) {
             run.activate_free("free-a", u"Free One");
             run.list_free("free-a", u"Free Two");
             run.activate_free("free-a", u"Free Two");
             EXPECT_TRUE(run.state->free_store.recover_free_store());
         }},
        {"the start after a crash in an earlier session",
         [](Program& run) {
             run.start();
             run.activate("a", u"Alpha");
             run.list_free("free-a", u"Free One");
             run.activate_free("free-a", u"Free One");
             run.crash();
         },
         [](Program& run) { run.start(); }},
        {"the exit clean-up",
         [](Program& run) {
             run.start();
             run.activate("a", u"Alpha");
             run.list_free("free-a", u"Free One");
             run.activate_free("free-a", u"Free One");
         },
         [](Program& run) { EXPECT_TRUE(clean_up_for_exit(*run.state)); }},
    };
    return list;
}

bool is_font_file(const fs::path& path) {
    return path.extension() == ".ttf";
}

// What is wrong after starting on `image` in a new session and closing; empty when nothing is.
std::vector<std::string> recovery_faults(const DiskImage& image) {
    std::vector<std::string> faults;
    for (const char* store : kStores) {
        auto it = image.nodes.find(std::string(store) + "/journal.json");
        if (it != image.nodes.end() && !fonts::parse_journal(it->second.content))
            faults.push_back(std::string(store) + "/journal.json does not read");
    }

    vakr::testing::TempDir folder;
    image.write_to(folder.path());
    const auto left_on_disk = [&](const char* when) {
        for (const char* store : kStores) {
            const fs::path root = folder / store;
            if (!fs::exists(root))
                continue;
            for (const auto& entry : fs::directory_iterator(root)) {
                if (is_font_file(entry.path())) {
                    faults.push_back(std::string(when) + ": font file left: " +
                                     entry.path().lexically_relative(folder.path()).string());
                }
            }
            const fs::path journal = root / "journal.json";
            if (fs::exists(journal)) {
                auto records = fonts::parse_journal(vakr::testing::read_file(journal));
                if (!records || !records->empty())
                    faults.push_back(std::string(when) + ": " + store + " journal not empty");
            }
        }
    };

    auto built = service::new_service_state(folder.path(),
                                            environment(std::make_shared<FakeFontRegistry>()));
    if (!built) {
        faults.push_back("start-up failed: " + built.error());
        return faults;
    }
    built->free_due = built->catalogue_due = built->clock->now() + std::chrono::hours(1);
    State state = std::make_shared<base::FifoMutex<service::ServiceState>>(std::move(*built));
    {
        auto guard = state->lock();
        if (!guard->managed_store.journal().empty() || !guard->free_store.store.journal().empty())
            faults.push_back("records left after the start");
        if (guard->notice)
            faults.push_back("notice: " + *guard->notice);
        if (guard->free_notice)
            faults.push_back("free notice: " + *guard->free_notice);
    }
    left_on_disk("after the start");

    {
        testing::RecordingApp app;
        if (!app.state().manage<State>(state))
            faults.push_back("the state could not be managed");
        ExitFlags flags;
        Window window{"main", &app};
        WindowEvent close{WindowEvent::Kind::close_requested};
        on_window_event(window, close, flags);
        // Either the exit is asked for, or the failed clean-up re-arms the hand-shake.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!app.code() && flags.shutdown_started->load() &&
               std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (app.code() != 0) {
            auto guard = state->lock();
            faults.push_back("the window does not close: " + guard->notice.value_or("?"));
        }
    }
    // The exit task lets go of the state after it asked for the exit; the stores' lock files must
    // be closed before the folder goes.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (state.use_count() > 1 && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    state.reset();
    left_on_disk("after the exit");
    return faults;
}

std::string recent_changes(const std::vector<RecordedChange>& changes, std::size_t count) {
    std::string out;
    for (std::size_t i = count > 6 ? count - 6 : 0; i < count; ++i)
        out += "  " + std::to_string(i + 1) + ". " + changes[i].describe() + "\n";
    return out.empty() ? "  (none)\n" : out;
}

class PowerCut : public ::testing::TestWithParam<std::size_t> {};

TEST_P(PowerCut, EveryStateRecovers) {
    const Scenario& scenario = scenarios()[GetParam()];
    SCOPED_TRACE(scenario.name);
    vakr::testing::TempDir folder;
    Program run{.folder = folder.path()};
    scenario.before(run);
    ASSERT_FALSE(HasFatalFailure());

    std::vector<RecordedChange> changes;
    DiskImage start;
    {
        PowerCutRecorder recorder(folder.path());
        scenario.recorded(run);
        recorder.stop();
        changes = recorder.changes();
        start = recorder.start();
    }
    // A change that the file layer made without reporting it would be missing from every state.
    ASSERT_EQ(platform::image_after(start, changes), DiskImage::read(folder.path()))
        << "the disk holds what the record does not: a file change went unreported";
    run.state.reset();
    ASSERT_FALSE(HasFatalFailure());
    // A record without the journal's rename would prove nothing.
    ASSERT_TRUE(std::ranges::any_of(changes, [](const RecordedChange& change) {
        return change.kind == platform::FileChange::Kind::renamed;
    }));

    std::set<DiskImage> seen;
    std::size_t failed = 0;
    for (std::size_t count = 0; count <= changes.size(); ++count) {
        for (DiskImage& image : platform::power_cut_states(start, changes, count)) {
            if (!seen.insert(image).second)
                continue;
            std::vector<std::string> faults = recovery_faults(image);
            ASSERT_FALSE(HasFatalFailure());
            if (faults.empty())
                continue;
            if (++failed <= 3) {
                std::string text;
                for (const auto& fault : faults)
                    text += "  " + fault + "\n";
                ADD_FAILURE() << "power cut after change " << count << " of " << changes.size()
                              << ", the last ones:\n"
                              << recent_changes(changes, count) << "left on disk:\n"
                              << image.describe() << "after the next start:\n"
                              << text;
            }
        }
    }
    EXPECT_EQ(failed, 0u) << "of " << seen.size() << " states";
    std::cout << "[ states   ] " << scenario.name << ": " << changes.size() << " changes, "
              << seen.size() << " states\n";
}

INSTANTIATE_TEST_SUITE_P(Scenarios, PowerCut, ::testing::Range<std::size_t>(0, scenarios().size()),
                         [](const auto& info) {
                             return vakr::testing::test_name(scenarios()[info.param].name);
                         });

}  // namespace
}  // namespace vakr::desktop
