/*
 * Collects, as short strings, what a run left in a session's folders: links in the font folder,
 * files fontconfig lists, journal records, unrecorded .ttf files and journal staging files.
 * Store-qualified names come from store_font, which follows a link to its target and takes the
 * parent folder's name and the file's stem. Directory reads take error codes, so a missing folder
 * yields nothing instead of throwing.
 */
#include "e2e/support/leftovers.h"

#include <filesystem>
#include <system_error>

#include "base/json_read.h"
#include "fonts/font_id.h"
#include "fonts/journal.h"
#include "support/temp_dir.h"

namespace vakr::e2e {
namespace fs = std::filesystem;

namespace {

// "<store>/<id>" of a store's font file, or of the file a session link points to.
std::string store_font(const fs::path& file) {
    std::error_code error;
    // For example, a link to ".../managed-fonts/abc.ttf" becomes "managed-fonts/abc", and a plain
    // file at that path gives the same name.
    const fs::path target = fs::is_symlink(file, error) ? fs::read_symlink(file, error) : file;
    return target.parent_path().filename().string() + "/" + target.stem().string();
}

}  // namespace

std::set<std::string> linked_store_fonts(const Session& session) {
    std::set<std::string> fonts;
    std::error_code error;
    // Every entry counts, whether a link or not. A missing font folder sets `error`, and the loop
    // runs zero times.
    for (const auto& entry : fs::directory_iterator(session.font_folder(), error))
        fonts.insert(store_font(entry.path()));
    return fonts;
}

std::set<std::string> listed_store_fonts(const Session& session) {
    std::set<std::string> fonts;
    // listed_fonts already keeps only lines under the session's root(), so the machine's own fonts
    // never appear here.
    for (const auto& file : session.listed_fonts())
        fonts.insert(store_font(file));
    return fonts;
}

std::set<std::string> journalled_as_registered(const Session& session) {
    std::set<std::string> fonts;
    for (const auto& store : k_store_names) {
        const fs::path path = session.app_folder() / store / "journal.json";
        // An absent journal means no records for that store. An unparseable one is skipped
        // silently here, while left_behind reports it.
        if (!fs::exists(path))
            continue;
        auto journal = fonts::parse_journal(vakr::testing::read_file(path));
        if (!journal)
            continue;
        for (const auto& [id, record] : *journal) {
            if (record.registered)
                fonts.insert(store + "/" + id);
        }
    }
    return fonts;
}

std::vector<std::string> unrecorded_font_files(const Session& session) {
    std::vector<std::string> files;
    for (const auto& store : k_store_names) {
        const fs::path folder = session.app_folder() / store;
        std::set<std::string> ids;
        // journal_ids returns "<unreadable journal>" for a journal it cannot parse. That matches
        // no file stem, so every .ttf in such a store counts as unrecorded.
        for (const auto& id : session.journal_ids(store))
            ids.insert(id);
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder, error)) {
            const fs::path& path = entry.path();
            // Only .ttf files are checked. The stem "abc" of "abc.ttf" is compared with the
            // journal ids, and the report keeps the extension, as in "managed-fonts/abc.ttf".
            if (path.extension() == ".ttf" && !ids.contains(path.stem().string()))
                files.push_back(store + "/" + path.filename().string());
        }
    }
    return files;
}

std::vector<std::string> left_behind(const Session& session) {
    std::vector<std::string> left;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(session.font_folder(), error)) {
        // Any entry in the font folder is reported, whatever kind of file it is.
        left.push_back("registered: " + entry.path().filename().string());
    }
    for (const auto& file : session.listed_fonts())
        left.push_back("listed by fontconfig: " + file);
    for (const auto& store : k_store_names) {
        const fs::path folder = session.app_folder() / store;
        // Checked before the journal and independently of it, so a staging file is reported even
        // when no journal.json exists.
        if (fs::exists(folder / "journal.tmp"))
            left.push_back("staging file: " + store + "/journal.tmp");
        const fs::path journal_path = folder / "journal.json";
        if (!fs::exists(journal_path))
            continue;
        auto journal = fonts::parse_journal(vakr::testing::read_file(journal_path));
        if (!journal) {
            left.push_back("unreadable journal: " + store);
            continue;
        }
        for (const auto& [id, record] : *journal) {
            // An id that fails is_valid_font_id is reported without its text, only with its store.
            left.push_back(fonts::is_valid_font_id(id) ? "journal record: " + store + "/" + id
                                                       : "invalid journal id in " + store);
        }
    }
    return left;
}

std::vector<std::string> pending_ids(const std::string& snapshot_json) {
    auto snapshot = base::parse_json(snapshot_json);
    const base::JsonValue* pending = snapshot ? snapshot->find("pending") : nullptr;
    if (pending == nullptr || !pending->is_array())
        return {"<no pending list>"};
    std::vector<std::string> ids;
    for (const auto& item : pending->items())
        ids.push_back(item.is_string() ? item.as_string() : "<not a string>");
    return ids;
}

}  // namespace vakr::e2e
