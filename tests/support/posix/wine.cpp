/*
 * Always false on this POSIX side.
 */
#include "support/wine.h"

namespace vakr::testing {

bool running_under_wine() {
    return false;
}

}  // namespace vakr::testing
