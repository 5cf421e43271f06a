#pragma once
// A font registry that passes every call on to another and remembers what is still registered,
// so that a test can leave the session as it found it: on Windows the session's font table is
// the user's own, and under Wine it lasts as long as the test process.

#include <filesystem>
#include <memory>
#include <mutex>
#include <set>

#include "platform/font_registry.h"

namespace vakr::testing {

class TidyFontRegistry final : public platform::FontRegistry {
  public:
    explicit TidyFontRegistry(std::unique_ptr<platform::FontRegistry> inner);
    ~TidyFontRegistry() override;

    Status add_font_resource(const std::filesystem::path& font_file) override;
    Result<platform::RemoveOutcome> remove_font_resource(
        const std::filesystem::path& font_file) override;
    void broadcast_font_change() override;
    bool explains_refusals() const override { return inner_->explains_refusals(); }

    // Removes every font still registered through this registry, while its files still exist.
    void remove_leftovers();

  private:
    std::unique_ptr<platform::FontRegistry> inner_;
    std::mutex mutex_;
    std::multiset<std::filesystem::path> registered_;  // adds are counted, as the system counts
};

}  // namespace vakr::testing
