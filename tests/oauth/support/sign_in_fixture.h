#pragma once
// A service state in a temporary folder with a recording font registry, and a browser sign-in
// run on a thread of its own whose browser is the test.

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "oauth/browser_sign_in.h"
#include "platform/fake/fake_font_registry.h"
#include "service/service_state.h"
#include "support/temp_dir.h"

namespace vakr::testing {

// The redirect URI and state value that an authorize address carries.
struct AuthorizeParts {
    std::string redirect_uri;
    std::string state;
    std::uint16_t port = 0;
};
std::optional<AuthorizeParts> authorize_parts(const std::string& address);

// GETs `target` on the loopback port like a browser and returns the answer's status (0: none).
int browser_get(std::uint16_t port, const std::string& target);

class SignInFixture {
  public:
    // `environment` may name the client (make_client); the registry is always the fake.
    explicit SignInFixture(service::ServiceEnvironment environment = {});

    const oauth::SharedState& state() const { return state_; }

    // One attempt on its own thread. The browser is not opened: the address is kept.
    class Attempt {
      public:
        // Waits (real time, bounded) until phase A has handed out the address.
        std::optional<std::string> address(
            std::chrono::milliseconds limit = std::chrono::seconds(10));
        std::optional<Result<service::Snapshot>> result(
            std::chrono::milliseconds limit = std::chrono::seconds(20));
        bool finished() const;

      private:
        friend class SignInFixture;
        std::shared_ptr<std::promise<std::string>> opened_;
        std::shared_future<std::string> address_;
        std::future<Result<service::Snapshot>> result_;
    };

    std::unique_ptr<Attempt> start(oauth::SignInOptions options = short_options());

    // login_cancel's body: take the pending attempt out and notify it.
    void cancel_pending();

    static oauth::SignInOptions short_options();

  private:
    TempDir folder_;
    std::shared_ptr<platform::FakeFontRegistry> registry_;
    oauth::SharedState state_;
};

}  // namespace vakr::testing
