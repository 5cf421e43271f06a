/*
 * Builds the font files and JSON lists behind --scale. For each index it copies a template font,
 * swaps the family and PostScript names in its 'name' table for ones of equal length, and
 * recomputes the table and whole-file checksums. It then lists each copy as a catalogue record and
 * a free-font entry. make_scaled_lists produces everything in memory, and serve_scaled_lists
 * uploads every font before it sets the two lists on a DevService.
 */
#include "dev-service/scale.h"

#include <cstdint>
#include <cstdio>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>

#include "dev-service/dev_service.h"

namespace vakr::devservice {
namespace {

using json = nlohmann::ordered_json;

// These are the names that the template must carry. Replacements keep their length, so no table
// offset or length in the file changes.
constexpr std::string_view k_template_family = "VAKR Demo Sans";
constexpr std::string_view k_template_postscript = "VAKRDemoSans";

// Big-endian reads, the byte order of font files. They check no bounds: find_table checks the
// directory before any of its offsets are used.
std::uint32_t u32(std::string_view data, std::size_t at) {
    return (std::uint32_t(std::uint8_t(data[at])) << 24) |
           (std::uint32_t(std::uint8_t(data[at + 1])) << 16) |
           (std::uint32_t(std::uint8_t(data[at + 2])) << 8) | std::uint8_t(data[at + 3]);
}
std::uint16_t u16(std::string_view data, std::size_t at) {
    return static_cast<std::uint16_t>((std::uint8_t(data[at]) << 8) | std::uint8_t(data[at + 1]));
}
void put_u32(std::string& data, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        data[at + i] = static_cast<char>(value >> (24 - 8 * i));
}

// The sum of the big-endian 32-bit words, the last one padded with zeros.
std::uint32_t checksum(std::string_view data) {
    // Unsigned addition wraps modulo 2^32; e.g. the bytes 00 00 00 01 02 sum to 1 + 0x02000000.
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < data.size(); i += 4) {
        std::uint32_t word = 0;
        for (std::size_t k = 0; k < 4; ++k)
            word = (word << 8) | (i + k < data.size() ? std::uint8_t(data[i + k]) : 0);
        sum += word;
    }
    return sum;
}

std::string utf16be(std::string_view ascii) {
    std::string out;
    for (char c : ascii) {
        out.push_back('\0');
        out.push_back(c);
    }
    return out;
}

// Replaces every occurrence in [begin, end) of `from` by `to` (as long); how many.
int replace_all(std::string& data, std::size_t begin, std::size_t end, std::string_view from,
                std::string_view to) {
    // A match counts only if it ends before end. Because to is as long as from, end stays valid
    // after each replace, and the search resumes after the replaced text.
    int count = 0;
    for (std::size_t at = data.find(from, begin);
         at != std::string::npos && at + from.size() <= end;
         at = data.find(from, at + from.size())) {
        data.replace(at, from.size(), to);
        ++count;
    }
    return count;
}

struct Table {
    std::size_t record;  // where its directory record is
    std::size_t offset;
    std::size_t length;
};

// numTables sits at byte 4, and 16-byte records start at byte 12 with tag, checksum, offset and
// length. A missing tag, a directory that runs past the data or a table that overruns the font all
// give nullopt.
std::optional<Table> find_table(std::string_view font, std::string_view tag) {
    if (font.size() < 12)
        return std::nullopt;
    const std::size_t count = u16(font, 4);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t record = 12 + 16 * i;
        if (record + 16 > font.size())
            return std::nullopt;
        if (font.substr(record, 4) == tag) {
            Table table{record, u32(font, record + 8), u32(font, record + 12)};
            if (table.offset + table.length > font.size())
                return std::nullopt;
            return table;
        }
    }
    return std::nullopt;
}

// Zero-padded to at least width digits: padded(7, 3) gives "007", and wider numbers are not cut.
std::string padded(std::size_t n, int width) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*zu", width, n);
    return text;
}

const char* const k_categories[] = {"黑體", "明體", "圓體", "手寫"};

// A licence text of the length that published free fonts carry in their lists (the first
// paragraphs of their licence; the whole text comes with the file).
std::string licence_text(const std::string& family) {
    std::string text = "Copyright 2024 The " + family +
                       " Project Authors.\r\n\r\nThis Font Software is licensed under the SIL "
                       "Open Font License, Version 1.1.\r\n\r\n";
    const std::string paragraph =
        "PREAMBLE The goals of the Open Font License (OFL) are to stimulate worldwide "
        "development of collaborative font projects, to support the font creation efforts of "
        "academic and linguistic communities, and to provide a free and open framework in which "
        "fonts may be shared and improved in partnership with others.\r\n";
    // Whole paragraphs are appended until the text reaches 900 bytes, so it ends at a paragraph
    // boundary.
    while (text.size() < 900)
        text += paragraph;
    return text;
}

}  // namespace

std::expected<std::string, std::string> rename_font_family(std::string_view template_font,
                                                           std::string_view family) {
    // The template family "VAKR Demo Sans" has 14 characters, so every family passed in must have
    // exactly 14 too.
    if (family.size() != k_template_family.size())
        return std::unexpected("a family name of " + std::to_string(k_template_family.size()) +
                               " characters is needed");
    std::string font(template_font);
    const auto name = find_table(font, "name");
    const auto head = find_table(font, "head");
    if (!name || !head || head->length < 12 || name->length < 6)
        return std::unexpected("the template is not a font with 'name' and 'head' tables");
    // The string storage starts at the stringOffset, read at byte 4 of the table. Only that area
    // is searched, so the header and record fields stay untouched.
    const std::size_t storage = name->offset + u16(font, name->offset + 4);
    const std::size_t end = name->offset + name->length;
    // The family without spaces, padded with '0' or cut to 12 characters; "VAKR Lib 00001" gives
    // "VAKRLib00001".
    std::string postscript(family);
    std::erase(postscript, ' ');
    postscript.resize(k_template_postscript.size(), '0');
    // Both the UTF-16BE and the single-byte forms are replaced, but only family matches decide
    // success.
    const int renamed =
        replace_all(font, storage, end, utf16be(k_template_family), utf16be(family)) +
        replace_all(font, storage, end, k_template_family, family);
    replace_all(font, storage, end, utf16be(k_template_postscript), utf16be(postscript));
    replace_all(font, storage, end, k_template_postscript, postscript);
    if (renamed == 0)
        return std::unexpected("the template's naming table has no \"VAKR Demo Sans\"");
    put_u32(font, name->record + 4,
            checksum(std::string_view(font).substr(name->offset, name->length)));
    // head's checkSumAdjustment: computed with itself at zero, over the whole file.
    put_u32(font, head->offset + 8, 0);
    put_u32(font, head->record + 4,
            checksum(std::string_view(font).substr(head->offset, head->length)));
    // The adjustment is 0xB1B0AFBA minus the file sum taken with the adjustment at zero, so once
    // it is written, the file's words sum to that constant.
    put_u32(font, head->offset + 8, 0xB1B0AFBAu - checksum(font));
    return font;
}

std::expected<ScaledLists, std::string> make_scaled_lists(std::size_t count,
                                                          std::string_view template_font) {
    // Accepts 1 to k_max_scale. Each index adds two fonts, so fonts ends with 2·count entries: a
    // catalogue font and then a free font for each index.
    if (count == 0 || count > k_max_scale)
        return std::unexpected("the lists hold 1 to " + std::to_string(k_max_scale) + " records");
    ScaledLists lists;
    json catalogue = json::array();
    json free = json::array();
    for (std::size_t i = 1; i <= count; ++i) {
        const std::string n = padded(i, 3);
        // The categories repeat every four indexes: index 5 takes the first one again.
        const char* category = k_categories[(i - 1) % std::size(k_categories)];

        // Catalogue: families of two styles each, as a type foundry lists them.
        const std::string family = "VAKR Lib " + padded(i, 5);
        auto file = rename_font_family(template_font, family);
        if (!file)
            return std::unexpected(file.error());
        // Consecutive indexes pair into one family: 1 and 2 form family 001, 3 and 4 form 002, and
        // odd indexes take the first style.
        const std::size_t family_number = (i + 1) / 2;
        const std::string style = i % 2 ? "常規" : "粗體";
        json record;
        record["id"] = "scale-" + n;
        record["name"] = "規模字體 " + padded(family_number, 3) + " " + style;
        record["family"] = family;
        record["familyId"] = "scale-family-" + padded(family_number, 3);
        record["familyName"] = "規模字體 " + padded(family_number, 3);
        record["styleName"] = style;
        record["category"] = category;
        record["description"] = "本機開發服務按規模產生的字體，用來量度大型字體庫。";
        record["specimen"] = "文墨坊字體管理";
        record["demo"] = false;
        catalogue.push_back(std::move(record));
        lists.fonts.emplace_back("scale-" + n, std::move(*file));

        const std::string free_family = "VAKR Free " + padded(i, 4);
        auto free_file = rename_font_family(template_font, free_family);
        if (!free_file)
            return std::unexpected(free_file.error());
        json entry;
        entry["id"] = "free-scale-" + n;
        entry["name"] = "免費規模字體 " + n;
        entry["family"] = free_family;
        entry["familyId"] = "free-scale-" + n;
        entry["familyName"] = "免費規模字體 " + n;
        entry["styleName"] = "常規";
        entry["category"] = category;
        entry["description"] = "開發服務按規模產生的免費字體。";
        entry["specimen"] = "永字八法";
        entry["demo"] = false;
        entry["version"] = "1.000";
        entry["author"] = "VAKR scale fixtures";
        entry["license"] = "OFL-1.1";
        entry["licenseText"] = licence_text(free_family);
        entry["sourceText"] = "Generated from the demonstration subset of Noto Sans CJK.";
        // The digest and size describe the same renamed bytes that are uploaded under this entry's
        // id.
        entry["sha256"] = sha256_hex(*free_file);
        entry["bytes"] = free_file->size();
        entry["weight"] = 400;
        free.push_back(std::move(entry));
        lists.fonts.emplace_back("free-scale-" + n, std::move(*free_file));
    }
    lists.catalogue_json = catalogue.dump();
    lists.free_fonts_json = free.dump();
    return lists;
}

std::expected<void, std::string> serve_scaled_lists(DevService& service, std::size_t count,
                                                    std::string_view template_font) {
    auto lists = make_scaled_lists(count, template_font);
    if (!lists)
        return std::unexpected(lists.error());
    // The fonts are uploaded first, each one moved out of the lists, and the two lists are set
    // last.
    for (auto& [id, bytes] : lists->fonts)
        service.put_font(id, std::move(bytes));
    service.set_catalogue_json(std::move(lists->catalogue_json));
    service.set_free_fonts_json(std::move(lists->free_fonts_json));
    return {};
}

}  // namespace vakr::devservice
