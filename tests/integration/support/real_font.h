#pragma once
// A font that the system's own font machinery accepts (a rasteriser refuses the bare tables of
// the sfnt builder), under a family name of its own, so that registering it in the session is
// seen by that name and cannot be confused with a font the machine already has.

#include <string>

namespace vakr::testing {

// DejaVu Sans with its 'name' table replaced by one that names only `family`.
std::string real_font_named(const std::u16string& family);

}  // namespace vakr::testing
