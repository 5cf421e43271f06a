#include "support/environment.h"

#include <stdlib.h>

namespace vakr::testing {

// _putenv_s changes the runtime's copy and the process's own block; an empty value removes the
// variable (Windows has no empty variables).
void set_environment(const char* name, const char* value) {
    ::_putenv_s(name, value != nullptr ? value : "");
}

}  // namespace vakr::testing
