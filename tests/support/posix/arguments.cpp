/*
 * Copies every argument after argv[0]; with argc 0 the result is empty.
 */
#include "support/arguments.h"

namespace vakr::testing {

std::vector<std::string> utf8_arguments(int argc, char** argv) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

}  // namespace vakr::testing
