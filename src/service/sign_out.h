#pragma once
// Ending everything that depends on the account.

#include <string_view>

#include "backend/api_client.h"
#include "base/result.h"
#include "service/service_state.h"
#include "service/snapshot.h"

namespace vakr::service {

// Cancels a waiting browser sign-in, forgets the session, removes every catalogue font (before
// the service is told, so a hanging service never delays that), asks the service to revoke the
// token and empties the catalogue. Signed out afterwards whatever the result; a removal failure
// becomes the notice and the message.
Result<Snapshot> sign_out(ServiceState& state);

// Gives a token back to the service; the answer and every failure are ignored.
void revoke_session(const backend::ApiClient& client, std::string_view access_token);

}  // namespace vakr::service
