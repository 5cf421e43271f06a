#include "oauth/browser_sign_in.h"

#include <optional>
#include <utility>

#include "backend/send_limited.h"
#include "oauth/loopback_receiver.h"
#include "oauth/sign_in_error.h"
#include "oauth/sign_in_helpers.h"
#include "oauth/token_exchange.h"
#include "service/cancel_signal.h"
#include "service/refresh.h"
#include "service/service_requests.h"
#include "service/sign_out.h"

namespace vakr::oauth {
namespace {

constexpr std::string_view kSignedInAlready = "請先登出現有帳戶";
constexpr std::string_view kSignInPending = "已有登入進行中";

std::string error_text(SignInError::Kind kind, std::string text = {}) {
    return login_error_display(SignInError{kind, std::move(text)});
}

std::optional<SignInError> sign_in_error_of(const CallbackResult& outcome) {
    using Kind = CallbackResult::Kind;
    switch (outcome.kind) {
        case Kind::Code:
            return std::nullopt;
        case Kind::Denied:
            return SignInError{SignInError::Kind::BrowserDenied, {}};
        case Kind::Failed:
            return SignInError{SignInError::Kind::Failed, outcome.text};
        case Kind::Cancelled:
            return SignInError{SignInError::Kind::Cancelled, {}};
        // accept_callback never returns HttpError; treat it as running out of time.
        case Kind::HttpError:
        case Kind::Timeout:
            return SignInError{SignInError::Kind::Timeout, {}};
    }
    return SignInError{SignInError::Kind::Timeout, {}};
}

base::Clock::time_point now_of(const service::ServiceState& state) {
    return state.clock ? state.clock->now() : std::chrono::steady_clock::now();
}

// What phase A prepares and phase C needs; none of it is kept in the state.
struct Attempt {
    LoopbackListener listener;
    std::string code_verifier;
    std::string state_value;
    std::string redirect_uri;
    std::string device_name;
    std::uint64_t generation = 0;
    std::shared_ptr<service::CancelSignal> cancel;
};

Result<Attempt> prepare(service::ServiceState& state, const SignInOptions& options) {
    if (state.session)
        return fail(std::string(kSignedInAlready));
    if (state.pending_sign_in)
        return fail(std::string(kSignInPending));

    std::string device_name = options.device_name ? options.device_name() : host_device_name();

    auto listener = LoopbackListener::open();
    if (!listener)
        return fail(error_text(SignInError::Kind::ReceiverFailed));
    // Without the random source there is no state value to check the callback against, so
    // the receiver cannot be set up either.
    auto code_verifier = random_token();
    auto state_value = random_token();
    if (!code_verifier || !state_value)
        return fail(error_text(SignInError::Kind::ReceiverFailed));

    std::string redirect_uri = "http://127.0.0.1:" + std::to_string(listener->port()) + "/callback";
    auto address = build_authorize_url(state.api_client.origin, redirect_uri, *state_value,
                                       pkce_challenge(*code_verifier), state.device_id, device_name,
                                       kPlatform);
    if (!address)
        return fail(address.error());

    const std::uint64_t generation = ++state.sign_in_generation;
    auto cancel = std::make_shared<service::CancelSignal>();
    state.pending_sign_in = service::PendingSignIn{*address, cancel, generation};

    // Whether a browser opened is not looked at: the address stays available via login_url.
    if (options.open_browser) {
        options.open_browser(*address);
    } else {
        open_in_browser(*address);
    }

    return Attempt{std::move(*listener),    std::move(*code_verifier), std::move(*state_value),
                   std::move(redirect_uri), std::move(device_name),    generation,
                   std::move(cancel)};
}

Result<service::Snapshot> finish(service::ServiceState& state, const Attempt& attempt,
                                 const CallbackResult& outcome) {
    // A cancelled attempt, or one whose place a newer attempt has taken, ends here; the pending
    // value then belongs to the newer attempt and stays.
    if (!state.pending_sign_in || state.pending_sign_in->generation != attempt.generation) {
        return fail(error_text(SignInError::Kind::Cancelled));
    }
    state.pending_sign_in.reset();
    if (auto error = sign_in_error_of(outcome))
        return fail(login_error_display(*error));
    if (state.session)
        return fail(std::string(kSignedInAlready));

    const backend::ApiClient& client = state.api_client;
    const backend::LimitedRequest token_request{
        .http = client.http,
        .request = {.method = "POST",
                    .url = backend::endpoint_url(client, "/v1/auth/token"),
                    .headers = {{"Content-Type", "application/json"}},
                    .body = token_exchange_body({
                        .code = outcome.text,
                        .code_verifier = attempt.code_verifier,
                        .redirect_uri = attempt.redirect_uri,
                        .device_id = state.device_id,
                        .device_name = attempt.device_name,
                    })},
        .limit = backend::kJsonLimit,
    };
    auto answer = backend::send_limited(token_request);
    if (!answer)
        return fail(std::move(answer.error().message));
    auto auth = service::parse_auth(answer->body);
    if (!auth)
        return fail(std::string(service::kBadAnswer));

    auto catalogue = service::fetch_catalogue(client, auth->access_token);
    if (!catalogue) {
        // The token is not kept, so it is given back.
        service::revoke_session(client, auth->access_token);
        return fail(std::move(catalogue.error().message));
    }

    state.session = std::move(*auth);
    state.catalogue = std::move(*catalogue);
    state.online = true;
    state.notice.reset();
    state.catalogue_due = now_of(state) + service::kCatalogueInterval;
    service::reconcile_managed_fonts(state);
    return service::build_snapshot(state);
}

}  // namespace

Result<service::Snapshot> browser_sign_in(const SharedState& state, const SignInOptions& options) {
    auto guard = state->lock();
    auto attempt = prepare(*guard, options);
    guard.unlock();
    if (!attempt)
        return fail(std::move(attempt.error()));

    // The wait runs without the lock so that login_url, login_cancel and sign-out can reach
    // the attempt; the cancel signal is its only link to the state meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + options.wait;
    const CallbackResult outcome =
        accept_callback(std::move(attempt->listener), attempt->state_value,
                        watch_signal(attempt->cancel), deadline, options.receiver);

    guard.lock();
    return finish(*guard, *attempt, outcome);
}

}  // namespace vakr::oauth
