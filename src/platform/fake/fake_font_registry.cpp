/*
 * Every call is logged and the before_call hook runs first, before any failure is decided. A
 * queued or per-file failure is then returned; otherwise the per-file count changes. Counting lets
 * a file that was added twice need two removes.
 */
#include "platform/fake/fake_font_registry.h"

#include <utility>

namespace vakr::platform {

Status FakeFontRegistry::add_font_resource(const std::filesystem::path& font_file) {
    calls_.push_back({CallKind::add, font_file});
    if (before_call)
        before_call(calls_.back());
    // The one-shot error is consumed here, so only the next add fails, and a failed add is not
    // counted.
    if (next_add_error_) {
        std::string error = std::move(*next_add_error_);
        next_add_error_.reset();
        return fail(std::move(error));
    }
    ++registered_[font_file];
    return ok();
}

Result<RemoveOutcome> FakeFontRegistry::remove_font_resource(
    const std::filesystem::path& font_file) {
    calls_.push_back({CallKind::remove, font_file});
    if (before_call)
        before_call(calls_.back());
    // The one-shot error is checked before the per-file ones, which stay until clear_failures().
    if (next_remove_error_) {
        std::string error = std::move(*next_remove_error_);
        next_remove_error_.reset();
        return fail(std::move(error));
    }
    if (auto it = remove_errors_.find(font_file); it != remove_errors_.end()) {
        return fail(it->second);
    }
    // Like the real session: what it does not hold is reported, not refused.
    auto it = registered_.find(font_file);
    if (it == registered_.end())
        return RemoveOutcome::not_registered;
    // A file added twice has count 2: the first remove leaves 1, and the second erases the entry.
    if (--it->second == 0)
        registered_.erase(it);
    return RemoveOutcome::removed;
}

void FakeFontRegistry::broadcast_font_change() {
    calls_.push_back({CallKind::broadcast, {}});
    if (before_call)
        before_call(calls_.back());
}

bool FakeFontRegistry::is_registered(const std::filesystem::path& font_file) const {
    return registered_.contains(font_file);
}

void FakeFontRegistry::mark_registered(const std::filesystem::path& font_file) {
    ++registered_[font_file];
}

void FakeFontRegistry::fail_next_add(std::string error) {
    next_add_error_ = std::move(error);
}

void FakeFontRegistry::fail_next_remove(std::string error) {
    next_remove_error_ = std::move(error);
}

void FakeFontRegistry::fail_remove_of(const std::filesystem::path& font_file, std::string error) {
    remove_errors_[font_file] = std::move(error);
}

void FakeFontRegistry::clear_failures() {
    next_add_error_.reset();
    next_remove_error_.reset();
    remove_errors_.clear();
}

}  // namespace vakr::platform
