/*
 * The error text expected on POSIX when a folder stands where a file should be.
 */
#include "support/system_errors.h"

namespace vakr::testing {

std::string folder_in_place_of_file_error() {
    return "Is a directory (os error 21)";
}

}  // namespace vakr::testing
