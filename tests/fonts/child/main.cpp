// The child program of the font store tests: `open <folder>` opens the store there the way a
// second instance of the program would, and ends with 0 when it opened, 2 when it was refused
// as a second instance and 1 on any other failure.

#include <cstdio>
#include <string>
#include <vector>

#include "fonts/font_store.h"
#include "fonts/support/store_fixture.h"
#include "platform/fake/fake_font_registry.h"
#include "support/arguments.h"

int main(int argc, char** argv) {
    using namespace vakr;
    const std::vector<std::string> arguments = testing::utf8_arguments(argc, argv);
    if (arguments.size() != 2 || arguments[0] != "open")
        return 64;
    platform::FakeFontRegistry registry;
    auto store = fonts::FontStore::open(testing::path_from_utf8(arguments[1]), registry);
    if (store)
        return 0;
    std::fprintf(stderr, "%s\n", store.error().c_str());
    return store.error() == fonts::testing::kAlreadyOpen ? 2 : 1;
}
