#pragma once
// A free-font record that passes every limit of the free-font list, for a given font file.

#include <string>
#include <string_view>

#include "base/sha256.h"
#include "fonts/free_font.h"

namespace vakr::testing {

// Listed as family "Service family", so that a test sees when the family read from the
// installed file takes its place; `file`'s digest and length are the record's.
inline fonts::FreeFont free_font_record(std::string id, std::string_view file) {
    fonts::FreeFont font;
    font.info.id = std::move(id);
    font.info.name = "Name of " + font.info.id;
    font.info.family = "Service family";
    font.info.family_id = "free-family";
    font.info.category = "serif";
    font.info.description = "desc";
    font.info.specimen = "abc";
    font.version = "1.0";
    font.author = "Someone";
    font.license = "OFL-1.1";
    font.license_text = "licence text";
    font.source_text = "source text";
    font.sha256 = base::sha256_hex(file);
    font.bytes = file.size();
    font.weight = 400;
    return font;
}

}  // namespace vakr::testing
