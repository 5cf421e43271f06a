#include "fonts/font_store.h"

#include <optional>
#include <system_error>
#include <type_traits>
#include <utility>

#include "fonts/font_id.h"
#include "fonts/register_font.h"
#include "fonts/store_files.h"
#include "fonts/verify_font.h"
#include "platform/file.h"

namespace vakr::fonts {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxJournalBytes = 100'000;
constexpr std::size_t kMaxNoticeBytes = 65'536;
constexpr const char* kInvalidId = "無效字體 ID";

// The name as ASCII text, or nothing when it holds anything else (no font id does).
std::optional<std::string> ascii_name(const fs::path& name) {
    std::string out;
    for (auto c : name.native()) {
        const auto unit = static_cast<std::make_unsigned_t<decltype(c)>>(c);
        if (unit > 0x7f)
            return std::nullopt;
        out.push_back(static_cast<char>(unit));
    }
    return out;
}

std::string join(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& part : parts) {
        if (!out.empty())
            out += "；";
        out += part;
    }
    return out;
}

}  // namespace

FontStore::FontStore(fs::path root_folder, Journal read_journal, platform::LockFile lock,
                     platform::FontRegistry& registry)
    : root(std::move(root_folder)),
      lock_file(std::move(lock)),
      journal_(std::move(read_journal)),
      registry_(&registry) {}

Result<FontStore> FontStore::open(fs::path root, platform::FontRegistry& registry) {
    if (auto refused = refuse_symlink(root); !refused)
        return std::unexpected(refused.error());
    if (auto made = platform::create_folders(root); !made)
        return fail(storage_error(made.error()));

    const fs::path lock_path = root / "manager.lock";
    if (auto refused = refuse_symlink(lock_path); !refused)
        return std::unexpected(refused.error());
    auto lock = platform::LockFile::open(lock_path);
    if (!lock)
        return fail(storage_error(lock.error()));
    // Whatever the cause, the user's remedy is the same: use the window already open.
    if (!lock->try_lock_exclusive())
        return fail("VAKR Font Manager 已經開啟，請使用現有視窗");
    // Whichever version made the folder, the fonts in it are nobody else's business. Not before
    // the lock: a refused start changes nothing of the running instance's.
    (void)platform::make_folder_private(root);

    // A staging copy left by a save that failed or was cut short is never read: the journal
    // became true only by its rename. Now that the lock is ours, it goes.
    if (const fs::path staging = root / "journal.tmp"; !platform::is_symbolic_link(staging)) {
        (void)platform::delete_file(staging);
    }

    const fs::path journal_path = root / "journal.json";
    if (auto refused = refuse_symlink(journal_path); !refused) {
        return std::unexpected(refused.error());
    }
    Journal journal;
    auto text = platform::read_file_up_to(journal_path, kMaxJournalBytes);
    if (!text && !text.error().not_found)
        return fail(storage_error(text.error()));
    if (text) {
        if (text->size() > kMaxJournalBytes)
            return fail("復原記錄過大");
        auto parsed = parse_journal(*text);
        if (!parsed)
            return fail("復原記錄損壞；請參閱 docs/RECOVERY.md");
        for (const auto& [id, record] : *parsed) {
            if (!is_valid_font_id(id))
                return fail("復原記錄包含無效字體 ID");
        }
        journal = std::move(*parsed);
    }
    return FontStore(std::move(root), std::move(journal), std::move(*lock), registry);
}

fs::path FontStore::font_path(std::string_view id) const {
    return root / (std::string(id) + ".ttf");
}

Status FontStore::save_journal() const {
    const fs::path staging = root / "journal.tmp";
    auto file = open_for_write(staging);
    if (!file)
        return std::unexpected(file.error());
    const std::string text = serialize_journal(journal_);
    if (auto written = file->write_all(text); !written)
        return fail(storage_error(written.error()));
    // Flushed before the rename, so that a power cut never leaves a torn "journal.json". The
    // folder is not flushed: a rename, or a font file's creation or deletion, that a cut undoes
    // leaves an earlier journal or an unrecorded file, and the next start clears either.
    if (auto flushed = file->flush_to_disk(); !flushed)
        return fail(storage_error(flushed.error()));
    const fs::path journal_path = root / "journal.json";
    if (auto refused = refuse_symlink(journal_path); !refused) {
        return std::unexpected(refused.error());
    }
    if (auto renamed = platform::rename_replacing(staging, journal_path); !renamed) {
        return fail(storage_error(renamed.error()));
    }
    // The new journal is flushed and in place; a close error now must not make the caller undo
    // a change that the disk already holds.
    (void)file->close();
    return ok();
}

std::vector<std::string> FontStore::inactive_journal_ids() const {
    std::vector<std::string> ids;
    for (const auto& [id, record] : journal_) {
        if (!active_ids_.contains(id))
            ids.push_back(id);
    }
    return ids;
}

Status FontStore::install(std::string_view id, std::string_view data,
                          std::string_view expected_sha256) {
    if (!is_valid_font_id(id))
        return fail(kInvalidId);
    if (active_ids_.contains(id))
        return ok();
    if (journal_.contains(id))
        return fail("此字體仍有待清理記錄，請先重試停用");

    auto family = verify_font(data, expected_sha256);
    if (!family)
        return std::unexpected(family.error());

    const fs::path file_path = font_path(id);
    if (auto written = write_store_file(file_path, data); !written)
        return written;

    // Write-ahead: the journal on disk says "registered" before the session is asked, and that
    // the answer is still to come.
    const std::string key(id);
    journal_.insert_or_assign(key, Record{true, std::string(expected_sha256), true});
    if (auto saved = save_journal(); !saved) {
        journal_.erase(key);
        (void)platform::delete_file(file_path);
        return saved;
    }

    if (auto registered = register_font_resource(*registry_, file_path, FontResourceAction::add);
        !registered) {
        // Nothing was registered, so the clean-up must not ask the session to remove it.
        journal_[key].registered = false;
        journal_[key].unconfirmed = false;
        (void)remove(id);
        return registered;
    }

    active_ids_.insert(key);
    if (*family)
        families_.insert_or_assign(key, std::move(**family));
    // The font is registered whatever this save does: should it fail, the journal on disk only
    // keeps the doubt, which the next save clears.
    journal_[key].unconfirmed = false;
    (void)save_journal();
    return ok();
}

Status FontStore::remove(std::string_view id) {
    if (!is_valid_font_id(id))
        return fail(kInvalidId);
    auto it = journal_.find(id);
    if (it == journal_.end())
        return ok();

    const fs::path file_path = font_path(id);
    if (auto refused = refuse_symlink(file_path); !refused)
        return refused;

    const bool unregistering = it->second.registered;
    if (unregistering) {
        // Set by an earlier run that stopped while it asked the session to add or remove it.
        const bool in_doubt = it->second.unconfirmed;
        if (!in_doubt) {
            // Said on disk before the session is asked: a journal that cannot be written now
            // could not record the removal either, and would keep claiming a registration that
            // is gone, which no later start could undo. So the font stays registered.
            it->second.unconfirmed = true;
            if (auto saved = save_journal(); !saved) {
                it->second.unconfirmed = false;
                return saved;
            }
        }
        // A font that the session does not hold (an earlier logon session's, gone with it)
        // counts as removed here.
        Status removed = register_font_resource(*registry_, file_path, FontResourceAction::remove);
        if (!removed && in_doubt) {
            // Refused, though the earlier run stopped while it asked: it may have been cut off
            // half way, leaving a partial registration behind. Adding it and removing it again
            // leaves none; a font that cannot even be added is not registered.
            removed =
                register_font_resource(*registry_, file_path, FontResourceAction::add)
                    ? register_font_resource(*registry_, file_path, FontResourceAction::remove)
                    : ok();
        }
        if (!removed) {
            it->second.unconfirmed = false;
            (void)save_journal();
            return removed;
        }
        it->second.registered = false;
        it->second.unconfirmed = false;
        if (auto active = active_ids_.find(id); active != active_ids_.end())
            active_ids_.erase(active);
        if (auto family = families_.find(id); family != families_.end())
            families_.erase(family);
    }

    if (auto deleted = platform::delete_file(file_path); !deleted && !deleted.error().not_found) {
        // Recorded as unregistered, so that a retry, also after a restart, skips the session.
        if (unregistering)
            (void)save_journal();
        return fail("字體已停用，但檔案仍待清理：" + deleted.error().text);
    }

    Record record = std::move(it->second);
    journal_.erase(it);
    if (auto saved = save_journal(); !saved) {
        // The unregistered state stays in memory, so a retry skips the session.
        journal_.insert_or_assign(std::string(id), std::move(record));
        return saved;
    }
    return ok();
}

Status FontStore::remove_all() {
    std::vector<std::string> ids;
    for (const auto& [id, record] : journal_)
        ids.push_back(id);
    std::vector<std::string> failures;
    for (const auto& id : ids) {
        if (auto removed = remove(id); !removed)
            failures.push_back(id + ": " + removed.error());
    }
    if (failures.empty())
        return ok();
    return fail(join(failures));
}

std::vector<std::string> FontStore::prune_candidates(const FontIdSet& keep) const {
    std::vector<std::string> ids;
    for (const auto& [id, record] : journal_) {
        if (!(keep.contains(id) && active_ids_.contains(id)))
            ids.push_back(id);
    }
    return ids;
}

Status FontStore::prune(const FontIdSet& keep) {
    const std::vector<std::string> candidates = prune_candidates(keep);
    std::vector<std::string> failures;
    for (const auto& id : candidates) {
        if (auto removed = remove(id); !removed)
            failures.push_back(removed.error());
    }
    if (failures.empty())
        return ok();
    return fail(join(failures));
}

void FontStore::delete_unrecorded_font_files() {
    std::error_code ec;
    std::vector<fs::path> unrecorded;
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& file = it->path();
        // Links and folders are not the store's files, whatever their names.
        std::error_code type_ec;
        if (it->symlink_status(type_ec).type() != fs::file_type::regular)
            continue;
        const auto name = ascii_name(file.filename());
        constexpr std::string_view kSuffix = ".ttf";
        if (!name || !name->ends_with(kSuffix))
            continue;
        const std::string_view id(name->data(), name->size() - kSuffix.size());
        if (!is_valid_font_id(id) || journal_.contains(id))
            continue;
        unrecorded.push_back(file);
    }
    for (const fs::path& file : unrecorded) {
        // Where names differ only in case, the file of a record may show up under another
        // spelling: it stays.
        bool recorded = false;
        for (const auto& [id, record] : journal_) {
            std::error_code same_ec;
            recorded = recorded || fs::equivalent(file, font_path(id), same_ec);
        }
        if (!recorded)
            (void)platform::delete_file(file);
    }
}

bool FontStore::journal_entry_matches(std::string_view id, std::string_view sha256) const {
    auto it = journal_.find(id);
    return it != journal_.end() && it->second.sha256 == sha256;
}

Status FontStore::write_notice_files(std::string_view id, std::string_view licence_text,
                                     std::string_view source_text) {
    const auto fits = [](std::string_view text) {
        return !text.empty() && text.size() <= kMaxNoticeBytes;
    };
    if (!is_valid_font_id(id) || !fits(licence_text) || !fits(source_text)) {
        return fail("字體授權資料無效");
    }
    const std::string stem(id);
    if (auto written = write_store_file(root / (stem + ".LICENSE.txt"), licence_text); !written) {
        return written;
    }
    return write_store_file(root / (stem + ".SOURCE.txt"), source_text);
}

}  // namespace vakr::fonts
