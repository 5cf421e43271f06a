#pragma once
// The program's version: the one text that the window's identity and the sign-in both carry.

#include <string_view>

namespace vakr {

inline constexpr std::string_view kAppVersion = "0.2.0-beta.5";

}  // namespace vakr
