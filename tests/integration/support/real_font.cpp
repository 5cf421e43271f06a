/*
 * Builds a font that keeps every table of the base file named by VAKR_DEJAVU_SANS except 'name'.
 * That table is replaced by one with a single record, name ID 1, holding the family in UTF-16BE.
 * The base is read once and kept for later calls. A table whose offset plus length runs past the
 * file throws.
 */
#include "integration/support/real_font.h"

#include <stdexcept>
#include <vector>

#include "support/sfnt_builder.h"
#include "support/temp_dir.h"

namespace vakr::testing {

namespace {

std::uint32_t be32(const std::string& bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i)
        v = v << 8 | static_cast<unsigned char>(bytes.at(at + i));
    return v;
}

}  // namespace

std::string real_font_named(const std::u16string& family) {
    // Both systems reach the build machine's file: Wine as drive Z:.
    static const std::string base = read_file(VAKR_DEJAVU_SANS);
    // The table count is the high half of the word at offset 4. Records of 16 bytes start at
    // offset 12, so the record of table 2 is at 44.
    const std::size_t tables = be32(base, 4) >> 16;
    std::vector<SfntTable> kept;
    for (std::size_t i = 0; i < tables; ++i) {
        const std::size_t record = 12 + 16 * i;
        const std::string tag = base.substr(record, 4);
        const std::size_t offset = be32(base, record + 8);
        const std::size_t length = be32(base, record + 12);
        if (offset + length > base.size())
            throw std::runtime_error("damaged table " + tag + " in " VAKR_DEJAVU_SANS);
        if (tag != "name")
            kept.push_back({tag, base.substr(offset, length)});
    }
    kept.push_back({"name", name_table({SfntNameRecord{.name_id = 1, .text = utf16be(family)}})});
    return build_sfnt(std::move(kept));
}

}  // namespace vakr::testing
