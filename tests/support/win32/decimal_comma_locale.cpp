#include "support/decimal_comma_locale.h"

#include <clocale>

namespace vakr::testing {

// Windows has every locale of its own; German writes a decimal comma.
DecimalCommaLocale::DecimalCommaLocale() {
    active_ = std::setlocale(LC_NUMERIC, "German_Germany.1252") != nullptr;
}

DecimalCommaLocale::~DecimalCommaLocale() {
    std::setlocale(LC_NUMERIC, "C");
}

}  // namespace vakr::testing
