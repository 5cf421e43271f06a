#pragma once
// The process environment as the C runtime sees it (what std::getenv reads).

namespace vakr::testing {

// Sets `name` to `value`, or removes it when `value` is null.
void set_environment(const char* name, const char* value);

}  // namespace vakr::testing
