/*
 * Gives no reason against links here and makes them with std::filesystem, reporting failure
 * through the result instead of an exception.
 */
#include "support/links.h"

namespace vakr::testing {

const char* links_unavailable() {
    return nullptr;
}

bool make_symbolic_link(const std::filesystem::path& target, const std::filesystem::path& link,
                        bool folder) {
    std::error_code error;
    if (folder) {
        std::filesystem::create_directory_symlink(target, link, error);
    } else {
        std::filesystem::create_symlink(target, link, error);
    }
    // Success needs both no error and a link that is actually there afterwards.
    return !error && std::filesystem::is_symlink(link);
}

}  // namespace vakr::testing
