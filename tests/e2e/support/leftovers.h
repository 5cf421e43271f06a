#pragma once
// What a run of the program may leave behind in a session, each thing named in a few words:
// registered fonts (links in the session's font folder, font files that fontconfig lists from
// the session), journal records and unreadable journals, staging copies of a journal.

#include <string>
#include <vector>

#include "e2e/support/program.h"

namespace vakr::e2e {

inline const std::vector<std::string> k_store_names = {"managed-fonts", "free-fonts"};

// Empty when nothing is left.
std::vector<std::string> left_behind(const Session& session);

// The ids of a snapshot's "pending" list; {"<no pending list>"} when the text has none.
std::vector<std::string> pending_ids(const std::string& snapshot_json);

}  // namespace vakr::e2e
