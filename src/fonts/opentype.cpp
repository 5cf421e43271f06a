/*
 * Reads just enough of an OpenType or TrueType file to accept it as a font: the 12-byte header,
 * the 16-byte table records, and the head, hhea, maxp and name tables. Every read goes through the
 * big-endian helpers u16 and u32, at offsets whose bounds were checked first. The results are
 * views into the caller's bytes.
 */
#include "fonts/opentype.h"

#include <cstddef>

namespace vakr::fonts {
namespace {

// Reads big-endian: the bytes 0x01 0x02 give 258. The caller must ensure that at + 1 lies inside
// data.
std::uint16_t u16(std::string_view data, std::size_t at) {
    return static_cast<std::uint16_t>((static_cast<unsigned char>(data[at]) << 8) |
                                      static_cast<unsigned char>(data[at + 1]));
}

std::uint32_t u32(std::string_view data, std::size_t at) {
    return (static_cast<std::uint32_t>(u16(data, at)) << 16) | u16(data, at + 2);
}

// The table's bytes, or none when it is absent or does not lie inside the data.
std::optional<std::string_view> find_table(std::string_view data, std::uint16_t table_count,
                                           std::string_view tag) {
    // Record i starts at 12 + 16 * i, and parse_opentype has already checked that all table_count
    // records fit. The first record with the tag decides, even when its range is bad.
    for (std::size_t i = 0; i < table_count; ++i) {
        const std::size_t record = 12 + 16 * i;
        if (data.substr(record, 4) != tag)
            continue;
        // Both values are widened to 64 bits so that offset + length cannot wrap before the
        // comparison.
        const std::uint64_t offset = u32(data, record + 8);
        const std::uint64_t length = u32(data, record + 12);
        if (offset + length > data.size())
            return std::nullopt;
        return data.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
    }
    return std::nullopt;
}

// The naming table's records; a table whose record array does not fit counts as absent, and a
// record whose text lies outside the table is left out.
std::vector<NameRecord> read_names(std::string_view table) {
    std::vector<NameRecord> names;
    if (table.size() < 6)
        return names;
    const std::size_t count = u16(table, 2);
    const std::size_t storage = u16(table, 4);
    // The 12-byte records follow a 6-byte header, so a count of 3 needs at least 42 bytes.
    if (6 + 12 * count > table.size())
        return names;
    names.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = 6 + 12 * i;
        const std::size_t length = u16(table, at + 8);
        // A text offset counts from the storage offset in the header, which itself counts from the
        // table start.
        const std::size_t offset = storage + u16(table, at + 10);
        if (offset + length > table.size())
            continue;
        names.push_back(NameRecord{u16(table, at), u16(table, at + 2), u16(table, at + 4),
                                   u16(table, at + 6), table.substr(offset, length)});
    }
    return names;
}

}  // namespace

std::optional<OpenTypeFont> parse_opentype(std::string_view data) {
    if (data.size() < 12)
        return std::nullopt;
    const std::uint32_t version = u32(data, 0);
    if (version != 0x00010000u && version != 0x4F54544Fu)
        return std::nullopt;  // TrueType, "OTTO"
    const std::uint16_t table_count = u16(data, 4);
    // The count is widened before multiplying; with table_count 2 the data needs at least 44
    // bytes.
    if (12 + 16 * static_cast<std::size_t>(table_count) > data.size())
        return std::nullopt;

    OpenTypeFont font;
    const auto head = find_table(data, table_count, "head");
    // The minimum table sizes keep every fixed-offset read below inside its table.
    if (!head || head->size() < 54)
        return std::nullopt;
    font.units_per_em = u16(*head, 18);
    // A units_per_em outside 16..16384 rejects the font.
    if (font.units_per_em < 16 || font.units_per_em > 16384)
        return std::nullopt;
    const std::uint16_t loca_format = u16(*head, 50);
    if (loca_format != 0 && loca_format != 1)
        return std::nullopt;

    const auto hhea = find_table(data, table_count, "hhea");
    if (!hhea || hhea->size() < 36)
        return std::nullopt;

    const auto maxp = find_table(data, table_count, "maxp");
    if (!maxp || maxp->size() < 6)
        return std::nullopt;
    const std::uint32_t maxp_version = u32(*maxp, 0);
    if (maxp_version != 0x00005000u && maxp_version != 0x00010000u)
        return std::nullopt;
    // A glyph count of zero rejects the font.
    font.glyph_count = u16(*maxp, 4);
    if (font.glyph_count == 0)
        return std::nullopt;

    // The name table is optional; when it is missing or cannot be read, names stays empty.
    if (const auto name = find_table(data, table_count, "name"))
        font.names = read_names(*name);
    return font;
}

}  // namespace vakr::fonts
