#pragma once
// A tiny sfnt writer for fixtures: a table directory with checksums and the few tables that
// font verification looks at, filled with chosen values.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vakr::testing {

struct SfntNameRecord {
    std::uint16_t platform_id = 3;
    std::uint16_t encoding_id = 1;
    std::uint16_t language_id = 0x0409;
    std::uint16_t name_id = 1;
    std::string text;  // raw bytes as stored (see utf16be)
};

struct SfntTable {
    std::string tag;  // four bytes
    std::string data;
};

// UTF-8 to UTF-16 big-endian bytes (the encoding of Unicode and Windows name records).
std::string utf16be(std::u16string_view text);

std::string head_table(std::uint16_t units_per_em = 1000, std::uint16_t index_to_loc_format = 0);
std::string hhea_table();
std::string maxp_table(std::uint16_t glyph_count = 1);
std::string name_table(const std::vector<SfntNameRecord>& records);

// The font file: 12-byte header, one directory record per table (sorted by tag, checksums
// set), the tables 4-byte aligned. `version` is the first four bytes.
std::string build_sfnt(std::vector<SfntTable> tables, std::string_view version = {"\0\1\0\0", 4});

// A font with valid 'head', 'hhea' and 'maxp' and, when records are given, a 'name' table.
std::string build_font(const std::vector<SfntNameRecord>& names = {},
                       std::string_view version = {"\0\1\0\0", 4});

// A valid font whose naming table gives `family` as its family name; different families give
// different bytes (and digests).
std::string font_of_family(std::u16string_view family);

}  // namespace vakr::testing
