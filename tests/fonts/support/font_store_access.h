#pragma once
// The store's in-memory state, for the tests that set up what no operation of the store makes on
// demand: a record left by an earlier run, a record without its digest, a font taken as active.

#include "fonts/font_store.h"

namespace vakr::fonts {

struct FontStoreTestAccess {
    static Journal& journal(FontStore& store) { return store.journal_; }
    static FontIdSet& active_ids(FontStore& store) { return store.active_ids_; }
};

}  // namespace vakr::fonts
