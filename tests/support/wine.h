#pragma once
// Whether this test runs under Wine rather than on Windows itself: a few things that Windows
// does cannot be shown there (each test that skips says which and why).

namespace vakr::testing {

bool running_under_wine();

}  // namespace vakr::testing
