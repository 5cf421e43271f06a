/*
 * Serves the single embedded public roots file as the trusted roots, without copying it.
 */
#include "backend/built_in/embed.h"
#include "backend/trusted_roots.h"

VAKR_EMBED_FILE(vakr_public_roots, VAKR_PUBLIC_ROOTS_FILE);

namespace vakr::backend {

std::string_view trusted_roots_pem() {
    // The view ends at the end symbol, before the NUL byte the embedding appends.
    return std::string_view(
        vakr_public_roots_begin,
        static_cast<std::size_t>(vakr_public_roots_end - vakr_public_roots_begin));
}

}  // namespace vakr::backend
