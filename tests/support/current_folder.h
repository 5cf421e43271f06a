/*
 * Switches the process-wide current folder on construction and restores the previous folder on
 * destruction. A failed switch throws; a failed restore is ignored.
 */
#pragma once
// The process's current folder changed for one scope, restored afterwards.

#include <filesystem>

namespace vakr::testing {

class ScopedCurrentFolder {
  public:
    explicit ScopedCurrentFolder(const std::filesystem::path& folder)
        : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~ScopedCurrentFolder() {
        std::error_code ignored;
        std::filesystem::current_path(previous_, ignored);
    }
    ScopedCurrentFolder(const ScopedCurrentFolder&) = delete;
    ScopedCurrentFolder& operator=(const ScopedCurrentFolder&) = delete;

  private:
    std::filesystem::path previous_;
};

}  // namespace vakr::testing
