/*
 * Supports the browser sign-in tests. The fixture builds a service state in a temporary folder
 * with a fake font registry and runs browser_sign_in on a thread of its own. start wraps
 * open_browser so that the authorize address reaches the test through a promise. The test reads
 * that address with Attempt::address, takes the port and state from it with authorize_parts, and
 * answers as the browser with browser_get. Attempt::result collects the outcome, and
 * cancel_pending notifies whichever attempt the state holds as pending.
 */
#include "oauth/support/sign_in_fixture.h"

#include <gtest/gtest.h>

#include "base/form_urlencoded.h"
#include "base/url.h"
#include "oauth/support/raw_client.h"

namespace vakr::testing {

using namespace std::chrono_literals;

// Nothing is returned unless the address has a query and its redirect_uri parses with an explicit
// port; a repeated field keeps its last value.
std::optional<AuthorizeParts> authorize_parts(const std::string& address) {
    auto url = base::Url::parse(address);
    if (!url || !url->query())
        return std::nullopt;
    AuthorizeParts parts;
    for (const auto& field : base::form_urldecode(*url->query())) {
        if (field.name == "redirect_uri")
            parts.redirect_uri = field.value;
        if (field.name == "state")
            parts.state = field.value;
    }
    auto redirect = base::Url::parse(parts.redirect_uri);
    if (!redirect || !redirect->port_number())
        return std::nullopt;
    parts.port = *redirect->port_number();
    return parts;
}

int browser_get(std::uint16_t port, const std::string& target) {
    RawClient client(port);
    if (!client.connected())
        return 0;
    // No Connection header is sent, so the read ends only when the receiver closes after its
    // answer. Zero covers every failure: no connection, a failed send, no close within ten
    // seconds, or bytes with no head end.
    if (!client.send("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"))
        return 0;
    const auto bytes = client.read_all();
    if (!bytes)
        return 0;
    const auto answer = split_answer(*bytes);
    return answer ? answer->status : 0;
}

SignInFixture::SignInFixture(service::ServiceEnvironment environment)
    : registry_(std::make_shared<platform::FakeFontRegistry>()) {
    // Read before the environment is moved into the state.
    const bool environment_names_client = static_cast<bool>(environment.make_client);
    environment.registry = registry_;
    auto built = service::new_service_state(folder_.path(), std::move(environment));
    // On failure state_ stays null and the failure is recorded for the running test.
    if (!built) {
        ADD_FAILURE() << built.error();
        return;
    }
    state_ = std::make_shared<base::FifoMutex<service::ServiceState>>(std::move(*built));
    // A closed loopback port: a token request sent by mistake fails at once and goes nowhere.
    if (!environment_names_client)
        state_->lock()->api_client.origin = "https://127.0.0.1:9";
}

oauth::SignInOptions SignInFixture::short_options() {
    oauth::SignInOptions options;
    // Twenty seconds matches the default bound of Attempt::result, and one-second receiver limits
    // keep tests with stalled peers short.
    options.wait = 20s;
    options.receiver = {.read_head = 1s, .write_answer = 1s};
    options.device_name = [] { return std::string("Test PC"); };
    return options;
}

std::unique_ptr<SignInFixture::Attempt> SignInFixture::start(oauth::SignInOptions options) {
    auto attempt = std::make_unique<Attempt>();
    attempt->opened_ = std::make_shared<std::promise<std::string>>();
    attempt->address_ = attempt->opened_->get_future().share();
    auto opened = attempt->opened_;
    auto previous = options.open_browser;
    // Any open_browser already in the options runs first and its result is ignored. The wrapper
    // always reports success, so no real browser is needed.
    options.open_browser = [opened, previous](const std::string& address) {
        if (previous)
            previous(address);
        opened->set_value(address);
        return true;
    };
    // The thread copies the shared state pointer and the options, so it does not use the fixture's
    // members.
    attempt->result_ = std::async(std::launch::async, [state = state_, options] {
        return oauth::browser_sign_in(state, options);
    });
    return attempt;
}

std::optional<std::string> SignInFixture::Attempt::address(std::chrono::milliseconds limit) {
    // Waiting on a shared_future leaves it valid, so address may be called more than once.
    if (address_.wait_for(limit) != std::future_status::ready)
        return std::nullopt;
    return address_.get();
}

std::optional<Result<service::Snapshot>> SignInFixture::Attempt::result(
    std::chrono::milliseconds limit) {
    // get() consumes the future, so a second call after a ready result finds it invalid.
    if (result_.wait_for(limit) != std::future_status::ready)
        return std::nullopt;
    return result_.get();
}

bool SignInFixture::Attempt::finished() const {
    return result_.wait_for(0s) == std::future_status::ready;
}

void SignInFixture::cancel_pending() {
    auto guard = state_->lock();
    // The pending attempt is cleared under the lock before it is notified; with none pending,
    // nothing happens.
    if (auto pending = std::exchange(guard->pending_sign_in, std::nullopt))
        pending->cancel->notify();
}

}  // namespace vakr::testing
