#pragma once
// The C library's numbers under a locale whose decimal point is a comma, as a desktop session
// may set one, for one scope; the "C" locale again afterwards.

#include <memory>

#include "support/temp_dir.h"

namespace vakr::testing {

class DecimalCommaLocale {
  public:
    DecimalCommaLocale();
    ~DecimalCommaLocale();
    DecimalCommaLocale(const DecimalCommaLocale&) = delete;
    DecimalCommaLocale& operator=(const DecimalCommaLocale&) = delete;

    // Why this machine has no such locale to give, or null.
    const char* unavailable() const { return unavailable_; }
    // True when LC_NUMERIC is that locale now.
    bool active() const { return active_; }

  private:
    std::unique_ptr<TempDir> scratch_;  // the locale's own files, where it is built here
    const char* unavailable_ = nullptr;
    bool active_ = false;
};

}  // namespace vakr::testing
