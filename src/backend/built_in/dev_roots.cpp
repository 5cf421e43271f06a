/*
 * Embeds two PEM files and serves them joined as one root bundle, built once on first call.
 */
#include <string>

#include "backend/built_in/embed.h"
#include "backend/trusted_roots.h"

VAKR_EMBED_FILE(vakr_dev_public_roots, VAKR_PUBLIC_ROOTS_FILE);
VAKR_EMBED_FILE(vakr_dev_extra_roots, VAKR_DEV_ROOTS_FILE);

namespace vakr::backend {

std::string_view trusted_roots_pem() {
    static const std::string bundle = [] {
        // The end symbol sits before the NUL byte the embedding appends, so that byte is left out
        // of the bundle.
        std::string pem(vakr_dev_public_roots_begin,
                        vakr_dev_public_roots_end - vakr_dev_public_roots_begin);
        // The newline keeps the second file's first line apart when the first file lacks a final
        // line break.
        pem += '\n';
        pem.append(vakr_dev_extra_roots_begin,
                   vakr_dev_extra_roots_end - vakr_dev_extra_roots_begin);
        return pem;
    }();
    return bundle;
}

}  // namespace vakr::backend
