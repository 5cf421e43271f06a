/*
 * Builds a locale from de_DE with localedef in a scratch folder, points LOCPATH there and selects
 * it for LC_NUMERIC only. The destructor puts LC_NUMERIC back to "C" and removes LOCPATH.
 */
#include "support/decimal_comma_locale.h"

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/environment.h"

namespace vakr::testing {

DecimalCommaLocale::DecimalCommaLocale() : scratch_(std::make_unique<TempDir>()) {
    // Built here so the test does not depend on which locales the machine has installed.
    const std::filesystem::path locale = *scratch_ / "comma";
    const std::string command =
        "localedef -i de_DE -f UTF-8 '" + locale.string() + "' >/dev/null 2>&1";
    // The exit status is not used; only whether the LC_NUMERIC file exists decides.
    [[maybe_unused]] const int status = std::system(command.c_str());
    if (!std::filesystem::exists(locale / "LC_NUMERIC")) {
        unavailable_ = "localedef could not build a de_DE locale";
        return;
    }
    set_environment("LOCPATH", scratch_->path().c_str());
    active_ = std::setlocale(LC_NUMERIC, "comma") != nullptr;
}

DecimalCommaLocale::~DecimalCommaLocale() {
    std::setlocale(LC_NUMERIC, "C");
    set_environment("LOCPATH", nullptr);
}

}  // namespace vakr::testing
