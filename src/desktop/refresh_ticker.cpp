/*
 * Runs the refresh ticker: run_on_grid times the calls, refresh_tick does one tick's work, and
 * refresh_ticker joins the two on the shared state.
 */
#include "desktop/refresh_ticker.h"

#include "service/refresh.h"

namespace vakr::desktop {

void run_on_grid(base::Clock& clock, base::Clock::duration period,
                 const std::function<bool()>& tick) {
    auto deadline = clock.now();
    for (;;) {
        clock.sleep_until(deadline);  // returns at once for a deadline already passed
        if (!tick())
            return;
        deadline += period;
    }
}

void refresh_tick(service::ServiceState& state) {
    service::run_due_refreshes(state);
    if (state.api_client.http)
        state.api_client.http->close_idle_connections();
}

void refresh_ticker(State state, base::Clock& clock) {
    run_on_grid(clock, k_tick_period, [&] {
        // The guard lives for one tick only, so commands and the exit task can take the lock
        // between ticks.
        auto guard = state->lock();
        refresh_tick(*guard);
        return true;
    });
}

}  // namespace vakr::desktop
