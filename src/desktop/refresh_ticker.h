#pragma once
// The 2-second refresh tick on a fixed grid.

#include <chrono>
#include <functional>

#include "base/clock.h"
#include "desktop/state.h"

namespace vakr::desktop {

inline constexpr std::chrono::seconds k_tick_period{2};

// Runs `tick` at once and then on the grid start + n * period. A tick that overruns does not
// shift the grid: the deadlines it missed follow one another at once until the grid is caught
// up. Stops when `tick` returns false (the program's ticker never does).
void run_on_grid(base::Clock& clock, base::Clock::duration period,
                 const std::function<bool()>& tick);

// One tick on the locked state: the refresh steps that are due, then the closing of pooled
// connections that have been idle too long (nothing else closes them while no request comes).
void refresh_tick(service::ServiceState& state);

// The program's ticker: every tick locks `state` and runs refresh_tick. Never returns.
void refresh_ticker(State state, base::Clock& clock);

}  // namespace vakr::desktop
