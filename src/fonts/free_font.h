#pragma once
// The free-font record, its JSON form, and the free-font entry of the snapshot.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_read.h"
#include "base/result.h"
#include "fonts/font_info.h"

namespace vakr::fonts {

// One free font: its catalogue record plus what a free font needs besides. In JSON all of it
// stands side by side in one flat object.
struct FreeFont {
    FontInfo info;
    std::string version;
    std::string author;
    std::string license;
    std::string license_text;  // "licenseText"
    std::string source_text;   // "sourceText"
    std::string sha256;        // the digest the file must have, as hexadecimal text
    std::uint64_t bytes = 0;   // the exact size the file must have
    std::uint16_t weight = 0;

    bool operator==(const FreeFont&) const = default;
};

// A free font as the front-end receives it.
struct FontEntry {
    FreeFont font;
    bool free = true;
    bool active = false;
    bool available = false;
    bool update_available = false;  // "updateAvailable"

    bool operator==(const FontEntry&) const = default;
};

// Deepest nesting the free-font list may have, the list itself counting as level 1.
inline constexpr std::size_t kFreeCatalogueMaxDepth = 127;

// Reads a whole free-font list answer: one JSON array of objects, nothing but white space after
// it, nested at most kFreeCatalogueMaxDepth levels. Any fault in any record fails the whole list.
Result<std::vector<FreeFont>> parse_free_catalogue(std::string_view body);

// Reads one record; it must be an object.
Result<FreeFont> deserialize_free_font(const base::JsonValue& value);

// Appends the entry as one compact JSON object (the ten record members, the eight free-font
// members, then "free", "active", "available", "updateAvailable").
void serialize_font_entry(const FontEntry& entry, std::string& out);

}  // namespace vakr::fonts
