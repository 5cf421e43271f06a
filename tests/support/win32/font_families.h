#pragma once
// Whether a font family is in the font table as this process sees it (Windows tests only).

#include <string_view>

namespace vakr::testing {

// `family` is UTF-8; compared as GDI compares face names, without regard to case.
bool font_family_visible(std::string_view family);

}  // namespace vakr::testing
