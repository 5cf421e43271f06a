/*
 * Implements the shared test helpers. ManagedStateFixture builds a real service state after an
 * optional prepare step. RecordingReply and RecordingApp store each answer or exit under a mutex
 * and wake their waiters through a condition variable. make_call turns JSON text into a command
 * call.
 */
#include "desktop/support/managed_state_fixture.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/fifo_mutex.h"
#include "service/service_state.h"

namespace vakr::desktop::testing {

// prepare runs before the environment copies registry and clock, so it may also swap them.
ManagedStateFixture::ManagedStateFixture(const std::function<void(ManagedStateFixture&)>& prepare) {
    if (prepare)
        prepare(*this);
    service::ServiceEnvironment environment;
    environment.registry = registry;
    environment.clock = clock;
    auto built = service::new_service_state(folder.path(), environment);
    // On failure, state stays empty and the failure is non-fatal, so the test goes on.
    if (!built) {
        ADD_FAILURE() << "new_service_state: " << built.error();
        return;
    }
    built->free_due = clock->now() + std::chrono::hours(1);
    built->catalogue_due = clock->now() + std::chrono::hours(1);
    state = std::make_shared<base::FifoMutex<service::ServiceState>>(std::move(*built));
}

ManagedStateFixture::~ManagedStateFixture() {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The `state &&` check covers a failed construction. The wait gives up after 10 seconds rather
    // than hanging.
    while (state && state.use_count() > 1 && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void RecordingReply::settle(bool ok, std::string text) {
    {
        std::lock_guard lock(mutex_);
        // A second resolve or reject raises answers() to 2, while ok_ and text_ keep the last
        // answer.
        ++answers_;
        ok_ = ok;
        text_ = std::move(text);
    }
    cv_.notify_all();
}

bool RecordingReply::wait(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // Returns true at once if the call is already answered. The predicate also guards against
    // spurious wake-ups.
    return cv_.wait_for(lock, limit, [&] { return answers_ > 0; });
}

bool RecordingReply::answered() {
    std::lock_guard lock(mutex_);
    return answers_ > 0;
}

bool RecordingReply::ok() {
    std::lock_guard lock(mutex_);
    return ok_;
}

std::string RecordingReply::text() {
    std::lock_guard lock(mutex_);
    return text_;
}

int RecordingReply::answers() {
    std::lock_guard lock(mutex_);
    return answers_;
}

void RecordingApp::exit(int code) {
    {
        std::lock_guard lock(mutex_);
        code_ = code;
        // The count records every exit asked for, while code_ keeps the last one.
        ++exits_;
    }
    cv_.notify_all();
}

bool RecordingApp::wait_exit(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, limit, [&] { return exits_ > 0; });
}

std::optional<int> RecordingApp::code() {
    std::lock_guard lock(mutex_);
    return code_;
}

int RecordingApp::exits() {
    std::lock_guard lock(mutex_);
    return exits_;
}

CommandCall make_call(std::string command, std::string args_json,
                      std::shared_ptr<RecordingReply> reply) {
    auto args = base::parse_json(args_json);
    EXPECT_TRUE(args) << args_json;
    // Invalid JSON records a failure and falls back to an empty object, so the call can still be
    // built.
    return CommandCall{std::move(command), args ? std::move(*args) : base::JsonValue::make_object(),
                       std::move(reply)};
}

}  // namespace vakr::desktop::testing
