#pragma once
// The free fonts: their validated list and the store ("free-fonts") they are activated in.

#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "fonts/font_store.h"
#include "fonts/free_font.h"

namespace vakr::fonts {

// The limits a free-font list must keep before the program uses it.
Status validate_free_fonts(std::span<const FreeFont> fonts);

struct FreeFontStore {
    explicit FreeFontStore(FontStore font_store) : store(std::move(font_store)) {}

    // Replaces the list when it is valid; otherwise keeps the old one.
    Status set_free_fonts(std::vector<FreeFont> fonts);

    // Every listed font, then every activated font the list no longer offers.
    std::vector<FontEntry> list_free_fonts() const;

    // Verifies the downloaded file against the listed record, writes its licence and source
    // notices, replaces an older active version and installs it.
    Status install_free_font(std::string_view id, std::string_view data);

    // Removes one free font from the store and, once it is gone, its activated record.
    Status remove_free_font(std::string_view id);

    // Removes every journal record of a font that is not active in this process.
    Status prune_inactive();

    // Removes every free font, keeping the records of those whose removal failed.
    Status recover_free_store();

    // Drops the activated records of fonts that are no longer active.
    void prune_activated_free();

    FontStore store;
    std::vector<FreeFont> free_catalogue;                    // in the service's order
    std::map<std::string, FreeFont, std::less<>> activated;  // the installed versions
};

FontEntry make_font_entry(const FreeFont& font, const FreeFontStore& free_store);

}  // namespace vakr::fonts
