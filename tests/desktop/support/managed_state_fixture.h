#pragma once
// A real service state on a temporary folder, with the recording font registry and a manual
// clock, wrapped in State as setup() does. Refreshes are pushed an hour away so that no test
// touches the network unless it means to.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/clock.h"
#include "desktop/app_shell.h"
#include "desktop/state.h"
#include "platform/fake/fake_font_registry.h"
#include "support/temp_dir.h"

namespace vakr::desktop::testing {

struct ManagedStateFixture {
    vakr::testing::TempDir folder;
    std::shared_ptr<platform::FakeFontRegistry> registry =
        std::make_shared<platform::FakeFontRegistry>();
    std::shared_ptr<base::ManualClock> clock = std::make_shared<base::ManualClock>();
    State state;

    // `prepare` may write files into the folder before the stores open.
    explicit ManagedStateFixture(const std::function<void(ManagedStateFixture&)>& prepare = {});
    // Waits (bounded) until no task holds the state any more: a task lets go of it only after
    // it has answered, and the folder, removed next, must by then hold no open file of the
    // state's (Windows removes no folder that does).
    ~ManagedStateFixture();
};

// Collects the one answer of a call.
class RecordingReply final : public Reply {
  public:
    void resolve(std::string json) override { settle(true, std::move(json)); }
    void reject(std::string message) override { settle(false, std::move(message)); }

    // Waits (real time, bounded) for the answer.
    bool wait(std::chrono::milliseconds limit = std::chrono::seconds(10));
    bool answered();
    bool ok();
    std::string text();
    int answers();

  private:
    void settle(bool ok, std::string text);

    std::mutex mutex_;
    std::condition_variable cv_;
    int answers_ = 0;
    bool ok_ = false;
    std::string text_;
};

// An application that records the exit it is asked for.
class RecordingApp final : public Application {
  public:
    void exit(int code) override;
    bool wait_exit(std::chrono::milliseconds limit = std::chrono::seconds(10));
    std::optional<int> code();
    int exits();

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::optional<int> code_;
    int exits_ = 0;
};

CommandCall make_call(std::string command, std::string args_json,
                      std::shared_ptr<RecordingReply> reply);

}  // namespace vakr::desktop::testing
