#pragma once
// A font registry for tests: records every call in order, keeps a registration count per file
// as the session would (removing a file it does not hold answers not_registered), and fails on
// request: a failed remove stands for a font that is registered and refused (in use).

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/font_registry.h"

namespace vakr::platform {

class FakeFontRegistry : public FontRegistry {
  public:
    enum class CallKind { add, remove, broadcast };
    struct Call {
        CallKind kind;
        std::filesystem::path path;  // empty for broadcast
        bool operator==(const Call&) const = default;
    };

    Status add_font_resource(const std::filesystem::path& font_file) override;
    Result<RemoveOutcome> remove_font_resource(const std::filesystem::path& font_file) override;
    void broadcast_font_change() override;
    bool explains_refusals() const override { return explains_; }

    // Every call so far, failed ones included, in order.
    const std::vector<Call>& calls() const { return calls_; }
    void clear_calls() { calls_.clear(); }

    bool is_registered(const std::filesystem::path& font_file) const;
    std::size_t registered_count() const { return registered_.size(); }
    // Pretends that an earlier run registered the file in this session.
    void mark_registered(const std::filesystem::path& font_file);
    // Pretends that the session ended (log-off): nothing is registered any more.
    void forget_all() { registered_.clear(); }

    // The next add fails with `error` (once).
    void fail_next_add(std::string error = "add refused");
    // The next remove fails with `error` (once).
    void fail_next_remove(std::string error = "remove refused");
    // Every remove of `font_file` fails with `error` until clear_failures().
    void fail_remove_of(const std::filesystem::path& font_file,
                        std::string error = "remove refused");
    void clear_failures();
    // Whether the failures' texts are messages for the user (the Linux session's are).
    void explain_refusals(bool explains) { explains_ = explains; }

    // Runs at the start of every call, before it succeeds or fails, so that a test can look at
    // the disk at that moment.
    std::function<void(const Call&)> before_call;

  private:
    std::vector<Call> calls_;
    std::map<std::filesystem::path, int> registered_;
    std::optional<std::string> next_add_error_;
    std::optional<std::string> next_remove_error_;
    std::map<std::filesystem::path, std::string> remove_errors_;
    bool explains_ = false;
};

}  // namespace vakr::platform
