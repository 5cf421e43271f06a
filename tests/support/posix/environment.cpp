/*
 * Uses setenv, always overwriting an existing value, or unsetenv when the value is null.
 */
#include "support/environment.h"

#include <stdlib.h>

namespace vakr::testing {

void set_environment(const char* name, const char* value) {
    if (value != nullptr) {
        ::setenv(name, value, 1);
    } else {
        ::unsetenv(name);
    }
}

}  // namespace vakr::testing
