#pragma once
// A small OpenType/TrueType reader: the table directory and the tables the checks need.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace vakr::fonts {

struct NameRecord {
    std::uint16_t platform_id = 0;
    std::uint16_t encoding_id = 0;
    std::uint16_t language_id = 0;
    std::uint16_t name_id = 0;
    std::string_view text;  // raw bytes inside the font data
};

// Views into the caller's data; valid while the data lives.
struct OpenTypeFont {
    std::uint16_t units_per_em = 0;
    std::uint16_t glyph_count = 0;
    std::vector<NameRecord> names;  // in table order; empty without a 'name' table
};

// Face 0 of a single font (not a collection). None when the table directory does not fit or
// 'head', 'hhea' or 'maxp' is missing or unreadable. A damaged 'name' table counts as absent.
std::optional<OpenTypeFont> parse_opentype(std::string_view data);

}  // namespace vakr::fonts
