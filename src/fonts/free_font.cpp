/*
 * Reads free-font records from the service's JSON list and writes the entry the front-end
 * receives. deserialize_free_font checks the object's eight free-font members by their position in
 * kKeys, then passes the same flat member list to deserialize_font_info_flat for the shared record
 * fields. parse_free_catalogue applies it to every array element and stops at the first bad
 * record. serialize_font_entry writes all the fields back in a fixed order.
 */
#include "fonts/free_font.h"

#include <array>
#include <limits>

namespace vakr::fonts {

namespace {

using base::JsonValue;

// These are positions both in kKeys and in the picked member array, and kKeyCount sizes both, so a
// new key must take the same index in each.
enum Key : std::size_t {
    kVersion,
    kAuthor,
    kLicense,
    kLicenseText,
    kSourceText,
    kSha256,
    kBytes,
    kWeight,
    kKeyCount,
};

constexpr std::array<std::string_view, kKeyCount> kKeys = {
    "version", "author", "license", "licenseText", "sourceText", "sha256", "bytes", "weight"};

// Builds a message such as "\"bytes\" is a <type name>, not an unsigned integer", with the type
// name taken from json_type_name.
std::string type_error(std::size_t key, const JsonValue& value, std::string_view wanted) {
    std::string text = "\"";
    text.append(kKeys[key]).append("\" is a ");
    text.append(base::json_type_name(value.type())).append(", not ").append(wanted);
    return text;
}

}  // namespace

Result<FreeFont> deserialize_free_font(const base::JsonValue& value) {
    if (!value.is_object()) {
        return fail("a free-font record is a " + std::string(base::json_type_name(value.type())) +
                    ", not an object");
    }
    // Gives one slot per kKeys entry, null where the member is absent; an error from the pick is
    // returned unchanged.
    auto picked = base::pick_unique_members(value.members(), kKeys);
    if (!picked) {
        return std::unexpected(std::move(picked.error()));
    }
    for (std::size_t key = 0; key < kKeyCount; ++key) {
        if ((*picked)[key] == nullptr) {
            return fail("missing \"" + std::string(kKeys[key]) + "\"");
        }
    }

    FreeFont font;
    // These follow Key order from kVersion to kSha256, so texts[key] is the field named by
    // kKeys[key].
    std::string* const texts[] = {&font.version,      &font.author,      &font.license,
                                  &font.license_text, &font.source_text, &font.sha256};
    for (std::size_t key = kVersion; key <= kSha256; ++key) {
        const JsonValue& member = *(*picked)[key];
        if (!member.is_string()) {
            return fail(type_error(key, member, "a string"));
        }
        *texts[key] = member.as_string();
    }

    // Only a plain non-negative integer counts: "-0", 400.0, 4e2 and "400" all fail.
    const JsonValue& bytes = *(*picked)[kBytes];
    if (!bytes.is_unsigned()) {
        return fail(type_error(kBytes, bytes, "an unsigned integer"));
    }
    font.bytes = bytes.as_unsigned();

    const JsonValue& weight = *(*picked)[kWeight];
    // The ceiling is 65535, the largest std::uint16_t, so the cast below cannot truncate. For
    // example 700 passes, 70000 fails as out of range, and a non-integer gets the type message.
    if (!weight.is_unsigned() || weight.as_unsigned() > std::numeric_limits<std::uint16_t>::max()) {
        return fail(weight.is_unsigned() ? "\"weight\" is out of range"
                                         : type_error(kWeight, weight, "an unsigned integer"));
    }
    font.weight = static_cast<std::uint16_t>(weight.as_unsigned());

    // The shared record members stand in the same object as the free-font ones, so the whole
    // member list is read a second time.
    auto info = deserialize_font_info_flat(value.members());
    if (!info) {
        return std::unexpected(std::move(info.error()));
    }
    font.info = std::move(*info);
    return font;
}

Result<std::vector<FreeFont>> parse_free_catalogue(std::string_view body) {
    // Member values below the record are read in full (for the depth limit) but never kept.
    auto document = base::parse_json(body, {.max_depth = kFreeCatalogueMaxDepth, .keep_depth = 2});
    if (!document) {
        return std::unexpected(std::move(document.error()));
    }
    if (!document->is_array()) {
        return fail("the free-font list is a " +
                    std::string(base::json_type_name(document->type())) + ", not an array");
    }
    std::vector<FreeFont> fonts;
    fonts.reserve(document->items().size());
    for (std::size_t i = 0; i < document->items().size(); ++i) {
        auto font = deserialize_free_font(document->items()[i]);
        if (!font) {
            // The index counts from zero: a third record missing "author" fails the whole list
            // with "free-font record 2: missing \"author\"".
            return fail("free-font record " + std::to_string(i) + ": " + font.error());
        }
        fonts.push_back(std::move(*font));
    }
    return fonts;
}

void serialize_font_entry(const FontEntry& entry, std::string& out) {
    const FreeFont& font = entry.font;
    base::JsonObjectWriter object(out);
    // The shared record fields come first, then the eight free-font fields, then the four flags,
    // in the order the header declares.
    serialize_font_info_flat(font.info, object);
    object.string("version", font.version);
    object.string("author", font.author);
    object.string("license", font.license);
    object.string("licenseText", font.license_text);
    object.string("sourceText", font.source_text);
    object.string("sha256", font.sha256);
    object.unsigned_integer("bytes", font.bytes);
    object.unsigned_integer("weight", font.weight);
    object.boolean("free", entry.free);
    object.boolean("active", entry.active);
    object.boolean("available", entry.available);
    object.boolean("updateAvailable", entry.update_available);
    object.close();
}

}  // namespace vakr::fonts
