#pragma once
// The write-ahead recovery journal: which fonts of a store may still be registered.

#include <map>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vakr::fonts {

struct Record {
    // True from just before the file is registered until its registration has been undone.
    bool registered = false;
    // The digest the file was verified against; empty when the journal on disk lacks it.
    std::string sha256;
    // True while the session is asked to add or remove the font and its answer is not yet
    // recorded. Found so at a start, the earlier run stopped in between; a refused removal then
    // means the font is not registered. Written as "unconfirmed": true, only on a registered
    // record and only until the answer is settled (by the call under way, or for an earlier
    // run's call by this run's removal), so that a reader that does not know the member takes
    // the record as plainly registered and no save repeats a doubt that is over.
    bool unconfirmed = false;
    bool operator==(const Record&) const = default;
};

// Ordered by the id's bytes, which is also the order on disk.
using Journal = std::map<std::string, Record, std::less<>>;

// Reads journal text. The error text is for diagnosis only (callers show their own message).
// Keys are not checked against the font id rule here.
Result<Journal> parse_journal(std::string_view text);

// The journal as stored: no white space, records in id order, "{}" when empty.
std::string serialize_journal(const Journal& journal);

}  // namespace vakr::fonts
