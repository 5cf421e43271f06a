#pragma once
// Verification of a downloaded font file before anything is written.

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "fonts/opentype.h"

namespace vakr::fonts {

// The largest font file accepted (32 MiB).
inline constexpr std::size_t max_font_bytes = 33'554'432;

// Size, SHA-256 (lower-case hex, compared exactly), single TrueType/CFF form and a readable
// table set. Gives the family name the file states, when it has a usable one.
Result<std::optional<std::string>> verify_font(std::string_view data,
                                               std::string_view expected_sha256);

// The preferred family name of the naming table: typographic family before family, Windows
// US English before the Unicode platform before other Windows languages.
std::optional<std::string> pick_family_name(const OpenTypeFont& font);

}  // namespace vakr::fonts
