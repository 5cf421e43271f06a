/*
 * Activates, deactivates and reconfigures free fonts. Activation is split across the state's lock.
 * prepare_activate_free copies the listed record and the client under the lock, and
 * download_free_font validates and fetches with no lock held. finish_activate_free then retakes
 * the lock and installs only if the client's origin and mode and the record's sha256 still match.
 * apply_config signs out and recovers the free store before it swaps in the new client.
 */
#include "service/free_font_operations.h"

#include <span>
#include <vector>

#include "backend/send_limited.h"
#include "base/form_urlencoded.h"
#include "service/sign_out.h"

namespace vakr::service {
namespace {

// A linear search by id that returns a pointer into the state, usable only while the lock is held
// and the list is unchanged.
const fonts::FreeFont* find_listed(const ServiceState& state, std::string_view id) {
    for (const auto& font : state.free_store.free_catalogue) {
        if (font.info.id == id)
            return &font;
    }
    return nullptr;
}

}  // namespace

Result<PreparedFreeFont> prepare_activate_free(const ServiceState& state, std::string_view id) {
    const fonts::FreeFont* listed = find_listed(state, id);
    if (!listed)
        return fail(std::string(kFreeFontNotListed));
    // The client and record are copied so the download needs nothing from the state.
    return PreparedFreeFont{state.api_client, *listed};
}

std::expected<std::string, backend::ServiceError> download_free_font(
    const PreparedFreeFont& prepared) {
    // The copied record goes through the same validation as a whole list, as a span of one.
    if (auto valid = fonts::validate_free_fonts(std::span(&prepared.record, 1)); !valid) {
        return std::unexpected(backend::service_error(valid.error()));
    }
    std::string url = backend::free_endpoint_url(prepared.client);
    url += '?';
    // The query carries the id and the sha256 expected from the listing, form-encoded after '?' on
    // the free endpoint.
    const std::vector<base::FormField> query{{"font", prepared.record.info.id},
                                             {"sha256", prepared.record.sha256}};
    url += base::form_urlencode(query);
    backend::LimitedRequest request{
        .http = prepared.client.http,
        .request = {.method = "GET",
                    .url = std::move(url),
                    .timeout = std::chrono::duration_cast<std::chrono::milliseconds>(
                        kFreeDownloadTimeout)},
        .limit = backend::kFontLimit,
    };
    auto answer = backend::send_limited(request);
    if (!answer)
        return std::unexpected(std::move(answer.error()));
    return std::move(answer->body);
}

Result<Snapshot> finish_activate_free(ServiceState& state, const PreparedFreeFont& prepared,
                                      std::string_view bytes) {
    // Another apply_config may have run during the download; a different origin or mode means the
    // bytes came from a connection the state no longer uses.
    if (state.api_client.origin != prepared.client.origin ||
        state.api_client.mode != prepared.client.mode) {
        return fail(std::string(kFreeFontChanged));
    }
    const fonts::FreeFont* listed = find_listed(state, prepared.record.info.id);
    if (!listed)
        return fail(std::string(kFreeFontNotListed));
    // A refreshed list with a new digest for the same id means the downloaded file is a different
    // version.
    if (listed->sha256 != prepared.record.sha256)
        return fail(std::string(kFreeFontChanged));
    if (auto installed = state.free_store.install_free_font(prepared.record.info.id, bytes);
        !installed) {
        return fail(installed.error());
    }
    state.free_notice.reset();
    return build_snapshot(state);
}

Result<Snapshot> activate_free(base::FifoMutex<ServiceState>& state, std::string_view id) {
    auto guard = state.lock();
    auto prepared = prepare_activate_free(*guard, id);
    // Released before the result is checked, so neither the failure path nor the download holds
    // the lock.
    guard.unlock();
    if (!prepared)
        return fail(prepared.error());
    // Nothing of the state is touched until the lock is taken again.
    auto bytes = download_free_font(*prepared);
    if (!bytes)
        return fail(std::move(bytes.error().message));
    // Retaken for the finish, which rechecks everything the download relied on.
    guard.lock();
    return finish_activate_free(*guard, *prepared, *bytes);
}

Result<Snapshot> deactivate_free_font(ServiceState& state, std::string_view id) {
    if (auto removed = state.free_store.remove_free_font(id); !removed)
        return fail(removed.error());
    state.free_notice.reset();
    return build_snapshot(state);
}

Result<Snapshot> apply_config(ServiceState& state, backend::Config config,
                              const ClientFactory& make_client) {
    // The client is built first, so a config it rejects fails before anything is signed out or
    // removed.
    auto client = make_client(std::move(config));
    if (!client)
        return fail(client.error());
    // Sign-out still talks to the current origin.
    if (auto signed_out = sign_out(state); !signed_out)
        return fail(signed_out.error());
    // Free fonts belong to the old connection, so the store is recovered and the list cleared;
    // setting free_due to now makes the next run_due_refreshes fetch from the new client.
    if (auto recovered = state.free_store.recover_free_store(); !recovered) {
        return fail(recovered.error());
    }
    state.free_store.free_catalogue.clear();
    state.free_due = state.clock->now();
    state.free_notice.reset();
    // The client is replaced last, so every earlier failure leaves the old one in place.
    state.api_client = std::move(*client);
    state.online = true;
    return build_snapshot(state);
}

Result<Snapshot> apply_config(ServiceState& state, backend::Config config) {
    // The factory ApiClient::create is used by the overload without a factory.
    return apply_config(state, std::move(config),
                        [](backend::Config c) { return backend::ApiClient::create(std::move(c)); });
}

}  // namespace vakr::service
