/*
 * Checks font ids byte by byte against a fixed ASCII set, so no id can hold a dot, slash or other
 * path character.
 */
#include "fonts/font_id.h"

namespace vakr::fonts {

bool is_valid_font_id(std::string_view id) {
    if (id.empty() || id.size() > 64)
        return false;
    for (char c : id) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

bool is_valid_free_font_id(std::string_view id) {
    return is_valid_font_id(id) && id.starts_with("free-");
}

}  // namespace vakr::fonts
