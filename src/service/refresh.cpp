/*
 * Drives the refreshes on the shared state. run_due_refreshes compares the clock with
 * catalogue_due and free_due and calls the matching refresh. Each refresh records the exchange's
 * effect on online, stores a notice on failure and sets its next due time.
 */
#include "service/refresh.h"

#include "service/service_requests.h"

namespace vakr::service {

void reconcile_managed_fonts(ServiceState& state) {
    // When signed out, keep stays empty, so prune is given no active ids; when signed in, it gets
    // the store's active ones.
    fonts::FontIdSet keep;
    if (state.session)
        keep = state.managed_store.active_ids();
    if (auto pruned = state.managed_store.prune(keep); !pruned)
        state.notice = pruned.error();
}

void refresh_catalogue(ServiceState& state) {
    reconcile_managed_fonts(state);
    if (state.session) {
        auto catalogue = fetch_catalogue(state.api_client, state.session->access_token);
        note_exchange(state, catalogue ? nullptr : &catalogue.error());
        if (catalogue) {
            state.catalogue = std::move(*catalogue);
            state.notice.reset();
        } else {
            state.notice = std::move(catalogue.error().message);
        }
    }
    // The due time advances even after a failure, so a failing service is tried once per 60 s
    // rather than on every call.
    state.catalogue_due = state.clock->now() + kCatalogueInterval;
    reconcile_managed_fonts(state);
}

void refresh_free_fonts(ServiceState& state) {
    auto list = fetch_free_catalogue(state.api_client);
    note_exchange(state, list ? nullptr : &list.error());
    // A failed fetch is turned into a failed Status so both kinds of failure take the same branch
    // below.
    Status stored =
        list ? state.free_store.set_free_fonts(std::move(*list)) : Status(fail(std::string()));
    if (stored) {
        state.free_notice.reset();
        state.free_due = state.clock->now() + kFreeInterval;
    } else {
        // The cause is not shown: the list simply stays as it was.
        state.free_notice = std::string(kFreeListUnavailable);
        state.free_due = state.clock->now() + kFreeRetryInterval;
    }
}

void run_due_refreshes(ServiceState& state) {
    reconcile_managed_fonts(state);
    // The catalogue is refreshed only while signed in; the free list is refreshed regardless.
    if (state.session && state.clock->now() >= state.catalogue_due)
        refresh_catalogue(state);
    if (state.clock->now() >= state.free_due)
        refresh_free_fonts(state);
    reconcile_managed_fonts(state);
}

}  // namespace vakr::service
