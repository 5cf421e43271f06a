/*
 * Ends the signed-in state and gives tokens back to the service, both through send_logout.
 */
#include "service/sign_out.h"

#include <utility>

#include "service/service_requests.h"

namespace vakr::service {

Result<Snapshot> sign_out(ServiceState& state) {
    // The pending attempt is cleared from the state and its cancel signal notified, which wakes
    // the waiting attempt.
    if (auto pending = std::exchange(state.pending_sign_in, std::nullopt)) {
        if (pending->cancel)
            pending->cancel->notify();
    }
    std::optional<Auth> session = std::exchange(state.session, std::nullopt);
    // The removal result is kept so that logout, catalogue clearing and the session reset still
    // happen when removal fails.
    Status removed = state.managed_store.remove_all();
    if (session)
        send_logout(state.api_client, session->access_token);
    state.catalogue.clear();
    if (!removed) {
        state.notice = removed.error();
        return fail(removed.error());
    }
    state.notice.reset();
    return build_snapshot(state);
}

void revoke_session(const backend::ApiClient& client, std::string_view access_token) {
    send_logout(client, access_token);
}

}  // namespace vakr::service
