#pragma once
// UUIDs: version 4 from random bytes, parsing of the usual text forms, the canonical text form.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vakr::base {

struct Uuid {
    std::array<std::uint8_t, 16> bytes{};  // in the UUID's standard (network) byte order
    friend bool operator==(const Uuid&, const Uuid&) = default;
};

// A version-4 UUID: the given random bytes with the version and variant bits set.
Uuid uuid_v4_from_bytes(std::array<std::uint8_t, 16> random);

// Accepts, with hex digits in either case and nothing around them (trim first): 32 hex digits;
// the hyphenated 8-4-4-4-12 form; that form in "{" "}"; "urn:uuid:" (any case) + that form.
Result<Uuid> parse_uuid(std::string_view text);

// The 36-character lower-case hyphenated form.
std::string format_uuid(const Uuid& uuid);

}  // namespace vakr::base
