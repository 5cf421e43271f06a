/*
 * Reads and writes catalogue font records. kKeys gives each member an index, and both the object
 * form and the array form pass every value through take_value, which uses that index to pick the
 * text field or the demo flag. kKeys, text_field and the order of FontInfo's members must
 * therefore stay aligned. parse_catalogue stops at the first bad record, and the writers emit the
 * members in the same order.
 */
#include "fonts/font_info.h"

#include <array>

namespace vakr::fonts {

namespace {

using base::JsonValue;

// Index i names member i of FontInfo and value i of the array form; index 9, "demo", is the only
// boolean.
constexpr std::array<std::string_view, 10> kKeys = {
    "id",        "name",     "family",      "familyId", "familyName",
    "styleName", "category", "description", "specimen", "demo"};
constexpr std::size_t kDemo = 9;

// Members that may be absent: they read as empty text.
constexpr bool is_optional(std::size_t index) {
    // Indices 3 to 5 are familyId, familyName and styleName; every other key is required in object
    // form, and the array form has no optional slots.
    return index >= 3 && index <= 5;
}

std::string* text_field(FontInfo& info, std::size_t index) {
    switch (index) {
        case 0:
            return &info.id;
        case 1:
            return &info.name;
        case 2:
            return &info.family;
        case 3:
            return &info.family_id;
        case 4:
            return &info.family_name;
        case 5:
            return &info.style_name;
        case 6:
            return &info.category;
        case 7:
            return &info.description;
        case 8:
            return &info.specimen;
        default:
            return nullptr;
    }
}

// Takes the value of member `index` into `info`, or says why it does not fit.
Status take_value(FontInfo& info, std::size_t index, const JsonValue& value) {
    if (index == kDemo) {
        if (!value.is_bool()) {
            return fail("\"demo\" is a " + std::string(base::json_type_name(value.type())) +
                        ", not a boolean");
        }
        info.demo = value.as_bool();
        return ok();
    }
    // For a non-string value the message names the key and the value's JSON type, as
    // json_type_name gives it.
    if (!value.is_string()) {
        return fail("\"" + std::string(kKeys[index]) + "\" is a " +
                    std::string(base::json_type_name(value.type())) + ", not a string");
    }
    *text_field(info, index) = value.as_string();
    return ok();
}

Result<FontInfo> read_array_form(const JsonValue& value) {
    const auto& items = value.items();
    // A shorter or longer array fails before any value is read: nine values give "a record array
    // needs 10 values, not 9".
    if (items.size() != kKeys.size()) {
        return fail("a record array needs 10 values, not " + std::to_string(items.size()));
    }
    FontInfo info;
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
        if (auto taken = take_value(info, i, items[i]); !taken) {
            return std::unexpected(std::move(taken.error()));
        }
    }
    return info;
}

}  // namespace

Result<FontInfo> deserialize_font_info_flat(std::span<const base::JsonMember> members) {
    // Gives one slot per key in kKeys order, null where the key is absent; its errors pass through
    // unchanged.
    auto picked = base::pick_unique_members(members, kKeys);
    if (!picked) {
        return std::unexpected(std::move(picked.error()));
    }
    FontInfo info;
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
        const JsonValue* value = (*picked)[i];
        if (value == nullptr) {
            // An absent optional member keeps the empty string of the fresh FontInfo; an absent
            // "demo" is an error, not false.
            if (is_optional(i)) {
                continue;
            }
            return fail("missing \"" + std::string(kKeys[i]) + "\"");
        }
        if (auto taken = take_value(info, i, *value); !taken) {
            return std::unexpected(std::move(taken.error()));
        }
    }
    return info;
}

Result<FontInfo> deserialize_font_info(const base::JsonValue& value) {
    if (value.is_object()) {
        return deserialize_font_info_flat(value.members());
    }
    if (value.is_array()) {
        return read_array_form(value);
    }
    return fail("a record is a " + std::string(base::json_type_name(value.type())) +
                ", not an object or array");
}

Result<std::vector<FontInfo>> parse_catalogue(std::string_view body) {
    // Level 1 is the list, level 2 a record; nothing deeper is ever looked into, so deeper
    // containers are checked but not kept.
    auto document = base::parse_json(body, {.max_depth = 0, .keep_depth = 2});
    if (!document) {
        return std::unexpected(std::move(document.error()));
    }
    if (!document->is_array()) {
        return fail("the catalogue is a " + std::string(base::json_type_name(document->type())) +
                    ", not an array");
    }
    std::vector<FontInfo> fonts;
    fonts.reserve(document->items().size());
    for (std::size_t i = 0; i < document->items().size(); ++i) {
        auto info = deserialize_font_info(document->items()[i]);
        if (!info) {
            // The position is zero-based, so a bad third record reads "catalogue record 2: ..."
            // followed by the reader's message.
            return fail("catalogue record " + std::to_string(i) + ": " + info.error());
        }
        fonts.push_back(std::move(*info));
    }
    return fonts;
}

// Every member is written, empty optional text included, so a record read without familyId is
// written back with "familyId": "".
void serialize_font_info_flat(const FontInfo& info, base::JsonObjectWriter& object) {
    object.string("id", info.id);
    object.string("name", info.name);
    object.string("family", info.family);
    object.string("familyId", info.family_id);
    object.string("familyName", info.family_name);
    object.string("styleName", info.style_name);
    object.string("category", info.category);
    object.string("description", info.description);
    object.string("specimen", info.specimen);
    object.boolean("demo", info.demo);
}

void serialize_catalogue_entry(const CatalogueEntry& entry, std::string& out) {
    base::JsonObjectWriter object(out);
    serialize_font_info_flat(entry.info, object);
    // "active" follows "demo" as the eleventh member; close ends the object that the writer opened
    // on out.
    object.boolean("active", entry.active);
    object.close();
}

}  // namespace vakr::fonts
