/*
 * Keeps the validated free-font list beside a FontStore and ties the two together. set_free_fonts
 * admits a list only through validate_free_fonts. install_free_font takes the size, digest and
 * notices from the listed record, replaces an older active version and records the installed
 * version in activated. make_font_entry merges a record with the store's state for the front-end.
 * Removal, pruning and recovery keep activated in step with the store's active ids, so a font the
 * list dropped keeps its entry while it stays installed.
 */
#include "fonts/free_font_store.h"

#include <set>

#include "base/hex.h"
#include "fonts/font_id.h"
#include "fonts/verify_font.h"

namespace vakr::fonts {
namespace {

constexpr std::size_t kMaxFreeFonts = 500;

bool at_most(std::string_view text, std::size_t limit) {
    return text.size() <= limit;
}
bool between(std::string_view text, std::size_t low, std::size_t high) {
    return text.size() >= low && text.size() <= high;
}

// All limits are byte lengths per field. In addition, family_id must start with "free-", sha256
// must be 64 hex digits, bytes must lie between 12 and max_font_bytes, and weight between 1 and
// 1000.
bool record_is_valid(const FreeFont& font) {
    const FontInfo& info = font.info;
    return between(info.family_id, 5, 80) && info.family_id.starts_with("free-") &&
           between(info.name, 1, 200) && at_most(info.family, 200) &&
           at_most(info.family_name, 200) && at_most(info.style_name, 100) &&
           at_most(info.category, 80) && at_most(info.description, 1'200) &&
           at_most(info.specimen, 400) && at_most(font.version, 80) &&
           at_most(font.author, 1'000) && between(font.license, 1, 80) &&
           between(font.license_text, 1, 65'536) && between(font.source_text, 1, 65'536) &&
           base::is_hex_digits(font.sha256, 64) && font.bytes >= 12 &&
           font.bytes <= max_font_bytes && font.weight >= 1 && font.weight <= 1'000;
}

// Searches in list order and returns the first record with the id; validation allows no second
// one.
const FreeFont* find_listed(const std::vector<FreeFont>& list, std::string_view id) {
    for (const FreeFont& font : list) {
        if (font.info.id == id)
            return &font;
    }
    return nullptr;
}

}  // namespace

Status validate_free_fonts(std::span<const FreeFont> fonts) {
    if (fonts.size() > kMaxFreeFonts)
        return fail("免費字體目錄過大");
    // The set holds views into the span's ids, which stay valid for this call. A repeated id fails
    // the whole list, as does the first record that breaks a limit.
    std::set<std::string_view> seen;
    for (const FreeFont& font : fonts) {
        if (!is_valid_free_font_id(font.info.id) || !seen.insert(font.info.id).second ||
            !record_is_valid(font)) {
            return fail("免費字體目錄無效");
        }
    }
    return ok();
}

Status FreeFontStore::set_free_fonts(std::vector<FreeFont> fonts) {
    if (auto valid = validate_free_fonts(fonts); !valid)
        return valid;
    free_catalogue = std::move(fonts);
    return ok();
}

FontEntry make_font_entry(const FreeFont& font, const FreeFontStore& free_store) {
    const FontStore& store = free_store.store;
    FontEntry entry{font};
    // When the store has read a family from the installed file, it replaces the catalogue's family
    // text.
    if (auto family = store.families().find(font.info.id); family != store.families().end()) {
        entry.font.info.family = family->second;
    }
    entry.free = true;
    entry.active = store.active_ids().contains(font.info.id);
    entry.available = find_listed(free_store.free_catalogue, font.info.id) != nullptr;
    // An active font journalled with a different digest means the listed version differs from the
    // installed one. An activated font that is no longer listed is built from its own installed
    // record, so its digest is compared with itself.
    entry.update_available =
        entry.active && !store.journal_entry_matches(font.info.id, entry.font.sha256);
    return entry;
}

std::vector<FontEntry> FreeFontStore::list_free_fonts() const {
    // Each record is copied once, straight into its entry: at the largest lists the records
    // carry most of the snapshot's bytes.
    std::vector<FontEntry> entries;
    // Catalogue entries come first in list order, then activated fonts the list no longer offers,
    // in the map's id order.
    entries.reserve(free_catalogue.size() + activated.size());
    for (const FreeFont& font : free_catalogue)
        entries.push_back(make_font_entry(font, *this));
    for (const auto& [id, font] : activated) {
        if (find_listed(free_catalogue, id) == nullptr)
            entries.push_back(make_font_entry(font, *this));
    }
    return entries;
}

Status FreeFontStore::install_free_font(std::string_view id, std::string_view data) {
    const FreeFont* listed = find_listed(free_catalogue, id);
    if (listed == nullptr)
        return fail("免費字體暫未提供，請重新整理字體庫");
    // This copy is the record that activated stores once the install succeeds.
    const FreeFont record = *listed;
    // The size is checked before hashing: a record of 20000 bytes fails against 19999 bytes of
    // data without verify_font running.
    if (data.size() != record.bytes)
        return fail("免費字體大小不符");
    if (auto verified = verify_font(data, record.sha256); !verified) {
        return std::unexpected(verified.error());
    }
    // The notices are written before anything is removed or installed, so a failed write leaves
    // the fonts as they were.
    if (auto written = store.write_notice_files(id, record.license_text, record.source_text);
        !written) {
        return written;
    }
    // An older version is active: it goes first, and stays gone if the new one fails.
    if (store.active_ids().contains(id) && !store.journal_entry_matches(id, record.sha256)) {
        if (auto removed = store.remove(id); !removed)
            return removed;
        if (auto old = activated.find(id); old != activated.end())
            activated.erase(old);
    }
    if (auto installed = store.install(id, data, record.sha256); !installed)
        return installed;
    // The record is stored only after a successful install; insert_or_assign overwrites the record
    // of the previous version.
    activated.insert_or_assign(std::string(id), record);
    return ok();
}

Status FreeFontStore::remove_free_font(std::string_view id) {
    if (auto removed = store.remove(id); !removed)
        return removed;
    // The activated record is dropped only after the store removal succeeded, so a font whose
    // removal failed still lists.
    if (auto found = activated.find(id); found != activated.end())
        activated.erase(found);
    return {};
}

Status FreeFontStore::prune_inactive() {
    // Every active id is kept, so prune removes only the records of fonts this process has not
    // registered.
    const FontIdSet keep = store.active_ids();
    return store.prune(keep);
}

void FreeFontStore::prune_activated_free() {
    std::erase_if(activated,
                  [&](const auto& item) { return !store.active_ids().contains(item.first); });
}

Status FreeFontStore::recover_free_store() {
    Status removed = store.remove_all();
    // A font whose removal failed stays active and keeps its activated record. The status of
    // remove_all is returned after the pruning.
    prune_activated_free();
    return removed;
}

}  // namespace vakr::fonts
