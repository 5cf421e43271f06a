#pragma once
// The root certificates built into the program (PEM). Two libraries define this: vakr_roots
// (the public roots only, for the product) and vakr_roots_dev (public roots plus the throwaway CA
// of test and demo builds).

#include <string_view>

namespace vakr::backend {

std::string_view trusted_roots_pem();

}  // namespace vakr::backend
