/*
 * Builds minimal sfnt font files for tests. Helpers write big-endian numbers and make head, hhea,
 * maxp and name tables. build_sfnt sorts the tables by tag, writes the directory with its search
 * fields and checksums, and appends each table padded to 4 bytes. build_font and font_of_family
 * wrap all this into a font that needs only a family name.
 */
#include "support/sfnt_builder.h"

#include <algorithm>

namespace vakr::testing {
namespace {

void put16(std::string& out, std::uint32_t value) {
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
    out.push_back(static_cast<char>(value & 0xFF));
}

void put32(std::string& out, std::uint32_t value) {
    put16(out, value >> 16);
    put16(out, value & 0xFFFF);
}

// Adds the data up as big-endian 32-bit words, filling a short last word with zero bytes, and lets
// the sum wrap modulo 2^32. For example, 01 02 03 04 05 gives 0x01020304 + 0x05000000.
std::uint32_t checksum(std::string_view data) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < data.size(); i += 4) {
        std::uint32_t word = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const unsigned char byte =
                i + k < data.size() ? static_cast<unsigned char>(data[i + k]) : 0;
            word = (word << 8) | byte;
        }
        sum += word;
    }
    return sum;
}

}  // namespace

std::string utf16be(std::u16string_view text) {
    std::string out;
    for (char16_t unit : text)
        put16(out, unit);
    return out;
}

// checksumAdjustment and both dates are left zero, and the bounding box runs from 0 to
// units_per_em on both axes.
std::string head_table(std::uint16_t units_per_em, std::uint16_t index_to_loc_format) {
    std::string t;
    put32(t, 0x00010000);  // version
    put32(t, 0x00010000);  // fontRevision
    put32(t, 0);           // checksumAdjustment
    put32(t, 0x5F0F3CF5);  // magicNumber
    put16(t, 0);           // flags
    put16(t, units_per_em);
    t.append(16, '\0');  // created, modified
    put16(t, 0);         // xMin
    put16(t, 0);         // yMin
    put16(t, units_per_em);
    put16(t, units_per_em);
    put16(t, 0);  // macStyle
    put16(t, 8);  // lowestRecPPEM
    put16(t, 2);  // fontDirectionHint
    put16(t, index_to_loc_format);
    put16(t, 0);  // glyphDataFormat
    return t;     // 54 bytes
}

std::string hhea_table() {
    std::string t;
    put32(t, 0x00010000);
    put16(t, 800);     // ascender
    put16(t, 0xFF38);  // descender -200
    put16(t, 0);       // lineGap
    put16(t, 1000);    // advanceWidthMax
    t.append(22, '\0');
    put16(t, 1);  // numberOfHMetrics
    return t;     // 36 bytes
}

std::string maxp_table(std::uint16_t glyph_count) {
    std::string t;
    put32(t, 0x00005000);
    put16(t, glyph_count);
    return t;  // 6 bytes
}

std::string name_table(const std::vector<SfntNameRecord>& records) {
    std::string t;
    put16(t, 0);
    put16(t, static_cast<std::uint32_t>(records.size()));
    // The string storage starts right after the 6-byte header and the 12-byte records. Each
    // record's offset counts from that start, so the texts lie back to back in record order.
    put16(t, static_cast<std::uint32_t>(6 + 12 * records.size()));
    std::string storage;
    for (const auto& r : records) {
        put16(t, r.platform_id);
        put16(t, r.encoding_id);
        put16(t, r.language_id);
        put16(t, r.name_id);
        put16(t, static_cast<std::uint32_t>(r.text.size()));
        put16(t, static_cast<std::uint32_t>(storage.size()));
        storage += r.text;
    }
    return t + storage;
}

std::string build_sfnt(std::vector<SfntTable> tables, std::string_view version) {
    std::sort(tables.begin(), tables.end(),
              [](const SfntTable& a, const SfntTable& b) { return a.tag < b.tag; });
    const std::uint32_t count = static_cast<std::uint32_t>(tables.size());
    // power is the largest power of two not above count. For 5 tables: power 4, log2 2,
    // searchRange 64, rangeShift 5·16 − 64 = 16.
    std::uint32_t power = 1, log2 = 0;
    while (power * 2 <= count) {
        power *= 2;
        ++log2;
    }
    std::string out(version);
    put16(out, count);
    put16(out, count == 0 ? 0 : power * 16);
    put16(out, log2);
    put16(out, count == 0 ? 0 : count * 16 - power * 16);
    // Table data starts after the 12-byte header and one 16-byte directory entry per table.
    std::size_t offset = 12 + 16 * tables.size();
    std::string body;
    for (const auto& table : tables) {
        out += table.tag.substr(0, 4);
        put32(out, checksum(table.data));
        put32(out, static_cast<std::uint32_t>(offset + body.size()));
        put32(out, static_cast<std::uint32_t>(table.data.size()));
        body += table.data;
        // Each table is padded to a 4-byte boundary so the next offset stays aligned, while the
        // recorded length stays unpadded.
        body.append((4 - body.size() % 4) % 4, '\0');
    }
    return out + body;
}

std::string build_font(const std::vector<SfntNameRecord>& names, std::string_view version) {
    std::vector<SfntTable> tables = {
        {"head", head_table()}, {"hhea", hhea_table()}, {"maxp", maxp_table()}};
    // Without name records the font gets no name table at all.
    if (!names.empty())
        tables.push_back({"name", name_table(names)});
    return build_sfnt(std::move(tables), version);
}

std::string font_of_family(std::u16string_view family) {
    return build_font({SfntNameRecord{.name_id = 1, .text = utf16be(family)}});
}

}  // namespace vakr::testing
