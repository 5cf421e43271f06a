#pragma once
// Symbolic links for tests, made the way this system makes them.

#include <filesystem>

namespace vakr::testing {

// Why this test cannot make links here, or null when it can. Under Wine: CreateSymbolicLinkW
// reports success and makes nothing (Wine cannot make reparse points).
const char* links_unavailable();

// Makes `link` a symbolic link to `target` (a folder link when `folder`); true when the link is
// there afterwards. On Windows links need Developer Mode or the privilege to make them.
bool make_symbolic_link(const std::filesystem::path& target, const std::filesystem::path& link,
                        bool folder = false);

}  // namespace vakr::testing
