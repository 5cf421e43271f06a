#pragma once
// What a run of the program may leave behind in a session, each thing named in a few words:
// registered fonts (links in the session's font folder, font files that fontconfig lists from
// the session), journal records and unreadable journals, staging copies of a journal.

#include <set>
#include <string>
#include <vector>

#include "e2e/support/program.h"

namespace vakr::e2e {

inline const std::vector<std::string> k_store_names = {"managed-fonts", "free-fonts"};

// The fonts registered for the session, each as "<store>/<id>": from the links in its font
// folder, and separately from what a fontconfig client started now lists.
std::set<std::string> linked_store_fonts(const Session& session);
std::set<std::string> listed_store_fonts(const Session& session);
// The journal records, as "<store>/<id>", that say the font may be registered.
std::set<std::string> journalled_as_registered(const Session& session);

// Font files of a store that its journal does not name, as "<store>/<file>": what a run that
// stopped between writing a font and journalling it leaves. Never registered; the next start
// deletes it.
std::vector<std::string> unrecorded_font_files(const Session& session);

// Empty when nothing is left.
std::vector<std::string> left_behind(const Session& session);

// The ids of a snapshot's "pending" list; {"<no pending list>"} when the text has none.
std::vector<std::string> pending_ids(const std::string& snapshot_json);

}  // namespace vakr::e2e
