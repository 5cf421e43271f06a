/*
 * Opens a real store for a test and turns an open failure into an exception carrying the store's
 * own error text.
 */
#include "fonts/support/store_fixture.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "support/sfnt_builder.h"

namespace vakr::fonts::testing {

FontStore open_store(const std::filesystem::path& root, platform::FakeFontRegistry& registry) {
    auto store = FontStore::open(root, registry);
    if (!store)
        throw std::runtime_error("open failed: " + store.error());
    return std::move(*store);
}

}  // namespace vakr::fonts::testing
