#pragma once
// Files that claim a huge length without taking the disk space: a reader that trusts the length
// it is told runs out of memory on one.

#include <cstdint>
#include <filesystem>

namespace vakr::testing {

// One TiB: more than any test machine can hold in memory.
inline constexpr std::uintmax_t kOneTebibyte = std::uintmax_t{1} << 40;

// Creates (or replaces) `path` as a sparse file of `size` bytes, all zero. True on success.
bool make_sparse_file(const std::filesystem::path& path, std::uintmax_t size);

}  // namespace vakr::testing
