/*
 * Makes symbolic links for Windows tests and says when they cannot be made. A link counts as made
 * only when the new path really carries the reparse-point attribute.
 */
#include "support/links.h"

#include <windows.h>

#include "support/wine.h"

namespace vakr::testing {

const char* links_unavailable() {
    if (running_under_wine())
        return "Wine cannot make reparse points: CreateSymbolicLinkW reports success and makes "
               "nothing";
    return nullptr;
}

bool make_symbolic_link(const std::filesystem::path& target, const std::filesystem::path& link,
                        bool folder) {
    const DWORD flags =
        SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE | (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0);
    if (!CreateSymbolicLinkW(link.c_str(), target.c_str(), flags))
        return false;
    // Reading the attribute back turns a creation that reports success but leaves no link into
    // false.
    const DWORD attributes = GetFileAttributesW(link.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

}  // namespace vakr::testing
