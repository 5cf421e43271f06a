/*
 * Carries out catalogue-font activation, deactivation, store cleanup and the refused password
 * login on the shared ServiceState; each returns a fresh snapshot on success. activate_font checks
 * the catalogue and the session, downloads through download_font, and records the exchange so the
 * online flag follows it. It then hands the bytes and the service-given digest to the managed
 * store. reconcile_managed_fonts runs around these steps so the store follows the sign-in state
 * throughout.
 */
#include "service/font_operations.h"

#include <algorithm>

#include "backend/send_limited.h"
#include "base/hex.h"
#include "fonts/font_id.h"
#include "service/refresh.h"
#include "service/service_requests.h"

namespace vakr::service {

std::expected<DownloadedFont, backend::ServiceError> download_font(const backend::ApiClient& client,
                                                                   std::string_view access_token,
                                                                   std::string_view device_id,
                                                                   std::string_view id) {
    // The id is checked before it becomes part of the request path, and a bad id comes back as a
    // ServiceError like a network failure.
    if (!fonts::is_valid_font_id(id)) {
        return std::unexpected(backend::service_error(std::string(kInvalidFontId)));
    }
    std::string path = "/v1/fonts/";
    path += id;
    path += "/file";
    backend::LimitedRequest request{
        .http = client.http,
        .request = {.method = "GET",
                    .url = backend::endpoint_url(client, path),
                    .headers = {{"Authorization", backend::bearer(access_token)},
                                {"X-VAKR-Device", std::string(device_id)}}},
        .limit = backend::kFontLimit,
    };
    auto answer = backend::send_limited(request);
    if (!answer)
        return std::unexpected(std::move(answer.error()));
    // The digest must come from the service: a digest of the received bytes would prove nothing.
    const auto digest = answer->headers.find(kDigestHeader);
    // Exactly 64 hex digits are required, the length of a SHA-256 in hexadecimal; a missing or
    // malformed header refuses the install.
    if (!digest || !base::is_hex_digits(*digest, 64)) {
        return std::unexpected(backend::service_error(std::string(kMissingDigest)));
    }
    std::string sha256(*digest);
    // Only A to F are lowered, so "AB12…" becomes "ab12…", while digits and a to f pass unchanged,
    // giving the lower-case form DownloadedFont promises.
    std::ranges::transform(sha256, sha256.begin(),
                           [](char c) { return c >= 'A' && c <= 'F' ? char(c - 'A' + 'a') : c; });
    return DownloadedFont{std::move(answer->body), std::move(sha256)};
}

Result<Snapshot> activate_font(ServiceState& state, std::string_view id) {
    // Reconciling first drops fonts left from a session that ended before the catalogue lookup.
    reconcile_managed_fonts(state);
    const bool listed =
        std::ranges::any_of(state.catalogue, [&](const fonts::FontInfo& f) { return f.id == id; });
    // Only ids in the last fetched catalogue can be activated.
    if (!listed)
        return fail(std::string(kFontNotFound));
    if (!state.session)
        return fail(std::string(kSignInFirst));

    auto download =
        download_font(state.api_client, state.session->access_token, state.device_id, id);
    if (!download) {
        backend::ServiceError& error = download.error();
        if (fonts::is_valid_font_id(id))
            note_exchange(state, &error);  // else nothing was sent
        // The failure is kept as the notice as well as returned, and the store is reconciled again
        // before returning.
        state.notice = error.message;
        reconcile_managed_fonts(state);
        return fail(std::move(error.message));
    }
    // A successful download proves the service answered, so online becomes true.
    note_exchange(state, nullptr);
    reconcile_managed_fonts(state);
    // The store gets the digest from the answer's header alongside the bytes, not one computed
    // here.
    if (auto installed = state.managed_store.install(id, download->bytes, download->sha256);
        !installed) {
        return fail(installed.error());
    }
    state.notice.reset();
    reconcile_managed_fonts(state);
    return build_snapshot(state);
}

Result<Snapshot> deactivate_font(ServiceState& state, std::string_view id) {
    if (auto removed = state.managed_store.remove(id); !removed)
        return fail(removed.error());
    state.notice.reset();
    return build_snapshot(state);
}

Result<Snapshot> clean_up_stores(ServiceState& state) {
    if (auto removed = state.managed_store.remove_all(); !removed)
        return fail(removed.error());
    if (auto pruned = state.free_store.prune_inactive(); !pruned) {
        return fail(pruned.error());
    }
    state.notice.reset();
    return build_snapshot(state);
}

// The outcome depends only on whether a session exists; the email and password are unnamed and
// never read.
Result<Snapshot> password_login(ServiceState& state, std::string_view, std::string_view) {
    if (state.session)
        return fail(std::string(kSignOutFirst));
    return fail(std::string(kPasswordLoginRefused));
}

}  // namespace vakr::service
