#pragma once
// An environment variable set (or unset, for a null value) for one scope, restored afterwards.

#include <cstdlib>
#include <optional>
#include <string>

#include "support/environment.h"

namespace vakr::testing {

class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        set_environment(name, value);
    }
    ~ScopedEnv() { set_environment(name_, old_ ? old_->c_str() : nullptr); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace vakr::testing
