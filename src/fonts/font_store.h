#pragma once
// One private store folder: its lock, its recovery journal and the fonts it registered.

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "fonts/journal.h"
#include "platform/file_lock.h"
#include "platform/font_registry.h"

namespace vakr::fonts {

using FontIdSet = std::set<std::string, std::less<>>;
// Font id -> the family name read from the installed file.
using FontFamilies = std::map<std::string, std::string, std::less<>>;

class FontStore {
  public:
    // Creates the folder when missing, takes "manager.lock" (refusing a second instance) and
    // reads "journal.json". `registry` must outlive the store.
    static Result<FontStore> open(std::filesystem::path root, platform::FontRegistry& registry);

    FontStore(FontStore&&) noexcept = default;
    FontStore& operator=(FontStore&&) noexcept = default;
    FontStore(const FontStore&) = delete;
    FontStore& operator=(const FontStore&) = delete;

    // Writes `journal` to "journal.json" through "journal.tmp". Never changes memory.
    Status save_journal() const;

    // Journal ids that this process has not registered, ascending.
    std::vector<std::string> inactive_journal_ids() const;

    // Verifies, writes, journals ahead and registers one font. An active id succeeds at once.
    Status install(std::string_view id, std::string_view data, std::string_view expected_sha256);

    // Unregisters (when journalled as registered), deletes the file and drops the record.
    Status remove(std::string_view id);

    // Removes every journal record; failures are reported as "id: message" joined by "；".
    Status remove_all();

    // Removes every journal record but those both kept and active; failures joined by "；".
    Status prune(const FontIdSet& keep);
    std::vector<std::string> prune_candidates(const FontIdSet& keep) const;

    // True when the id's record holds exactly this digest text.
    bool journal_entry_matches(std::string_view id, std::string_view sha256) const;

    // Deletes every "<font id>.ttf" of the folder that no journal record names: what a run left
    // that stopped after writing a font and before journalling it, which was never registered.
    // Meant for start-up, after the records of earlier runs were removed; every other file
    // stays. A file that cannot be deleted now is tried again at the next start.
    void delete_unrecorded_font_files();

    // Writes "<id>.LICENSE.txt" and "<id>.SOURCE.txt" beside a free font.
    Status write_notice_files(std::string_view id, std::string_view licence_text,
                              std::string_view source_text);

    // root / "<id>.ttf"
    std::filesystem::path font_path(std::string_view id) const;

    // What the store holds; only its own operations change it.
    const Journal& journal() const { return journal_; }  // equals "journal.json" after a save
    const FontFamilies& families() const { return families_; }   // from the installed files
    const FontIdSet& active_ids() const { return active_ids_; }  // registered, not yet removed

    std::filesystem::path root;  // as the caller gave it
    platform::LockFile lock_file;

  private:
    // Sets up what no operation makes on demand (a record left by an earlier run), for tests.
    friend struct FontStoreTestAccess;

    FontStore(std::filesystem::path root, Journal journal, platform::LockFile lock,
              platform::FontRegistry& registry);

    Journal journal_;
    FontFamilies families_;
    FontIdSet active_ids_;
    platform::FontRegistry* registry_;
};

}  // namespace vakr::fonts
