#pragma once
// The catalogue font record, its JSON forms, and the catalogue entry of the snapshot.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_read.h"
#include "base/json_write.h"
#include "base/result.h"

namespace vakr::fonts {

// One font of the service's catalogue. The member order is the order of the array form and of
// every writer.
struct FontInfo {
    std::string id;
    std::string name;
    std::string family;
    std::string family_id;    // "familyId", empty when absent
    std::string family_name;  // "familyName", empty when absent
    std::string style_name;   // "styleName", empty when absent
    std::string category;
    std::string description;
    std::string specimen;
    bool demo = false;

    bool operator==(const FontInfo&) const = default;
};

// A catalogue font as the front-end receives it.
struct CatalogueEntry {
    FontInfo info;
    bool active = false;

    bool operator==(const CatalogueEntry&) const = default;
};

// Reads a whole catalogue answer: one JSON array of records, nothing but white space after it.
// Any fault in any record fails the whole list. The error text is the reader's own; callers show
// their own message instead.
Result<std::vector<FontInfo>> parse_catalogue(std::string_view body);

// Reads one record in object form or in array form (exactly ten values in member order).
Result<FontInfo> deserialize_font_info(const base::JsonValue& value);

// Reads a record from members that were already parsed (as inside a free-font object): only the
// ten record keys take part; members of other names are ignored.
Result<FontInfo> deserialize_font_info_flat(std::span<const base::JsonMember> members);

// Appends the entry as one compact JSON object (the ten record members, then "active").
void serialize_catalogue_entry(const CatalogueEntry& entry, std::string& out);

// Writes the ten record members, in member order, into an object the caller opened.
void serialize_font_info_flat(const FontInfo& info, base::JsonObjectWriter& object);

}  // namespace vakr::fonts
