#pragma once
// Error texts that tests of several folders expect, as this system gives them, in the platform
// layer's form "<system message> (os error N)".

#include <string>

namespace vakr::testing {

// What opening, reading or deleting a folder as if it were a file fails with.
std::string folder_in_place_of_file_error();

}  // namespace vakr::testing
