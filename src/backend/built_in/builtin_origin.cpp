/*
 * Returns the build-time VAKR_SERVICE_ORIGIN as a string made once, on first use.
 */
#include "backend/config.h"

namespace vakr::backend {

const std::string& builtin_origin() {
    static const std::string origin = VAKR_SERVICE_ORIGIN;
    return origin;
}

}  // namespace vakr::backend
