/*
 * Forwards each call to the wrapped registry and counts paths in a multiset: a successful add
 * inserts one entry and a successful remove erases one. remove_leftovers, which the destructor
 * also runs, takes the whole set and removes each entry left in it.
 */
#include "integration/support/tidy_font_registry.h"

namespace vakr::testing {

TidyFontRegistry::TidyFontRegistry(std::unique_ptr<platform::FontRegistry> inner)
    : inner_(std::move(inner)) {}

TidyFontRegistry::~TidyFontRegistry() {
    remove_leftovers();
}

Status TidyFontRegistry::add_font_resource(const std::filesystem::path& font_file) {
    auto added = inner_->add_font_resource(font_file);
    if (added) {
        std::lock_guard lock(mutex_);
        registered_.insert(font_file);
    }
    return added;
}

Result<platform::RemoveOutcome> TidyFontRegistry::remove_font_resource(
    const std::filesystem::path& font_file) {
    auto removed = inner_->remove_font_resource(font_file);
    if (removed) {
        std::lock_guard lock(mutex_);
        if (auto it = registered_.find(font_file); it != registered_.end())
            registered_.erase(it);
    }
    return removed;
}

void TidyFontRegistry::broadcast_font_change() {
    inner_->broadcast_font_change();
}

void TidyFontRegistry::remove_leftovers() {
    std::multiset<std::filesystem::path> left;
    {
        std::lock_guard lock(mutex_);
        // The set is swapped out under the lock, so the wrapped registry is called without holding
        // mutex_, and a second call finds nothing. One broadcast follows only if entries were
        // left.
        left.swap(registered_);
    }
    for (const auto& file : left)
        (void)inner_->remove_font_resource(file);
    if (!left.empty())
        inner_->broadcast_font_change();
}

}  // namespace vakr::testing
