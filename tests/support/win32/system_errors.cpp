/*
 * Windows answers such folder operations with ERROR_ACCESS_DENIED, so the expected text is that
 * code's message.
 */
#include "support/system_errors.h"

#include <windows.h>

#include "support/win32/system_message.h"

namespace vakr::testing {

std::string folder_in_place_of_file_error() {
    return os_error_text_of(ERROR_ACCESS_DENIED);
}

}  // namespace vakr::testing
