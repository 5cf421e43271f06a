#pragma once
// Font ids name store files and journal records, so they must be safe as file name stems.

#include <string_view>

namespace vakr::fonts {

// 1 to 64 bytes, each an ASCII letter, digit, '-' or '_'.
bool is_valid_font_id(std::string_view id);

// A font id that begins with "free-" (so at least 5 bytes; "free-" itself is valid).
bool is_valid_free_font_id(std::string_view id);

}  // namespace vakr::fonts
