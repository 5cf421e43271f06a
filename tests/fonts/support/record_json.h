#pragma once
// Builds record objects as JSON text for the record reader tests.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vakr::testing {

// Members of an object as (name, raw JSON value) pairs, in the order they are written.
using Members = std::vector<std::pair<std::string, std::string>>;

// A valid catalogue record with a distinct text in every member.
Members catalogue_members();
// A valid free-font record (catalogue members first, then the free-font members).
Members free_font_members();

std::string object_of(const Members& members);
std::string list_of(const std::vector<std::string>& records);

Members without(Members members, std::string_view name);
// Replaces the value of the first member of that name, or appends the member.
Members with(Members members, std::string_view name, std::string raw_value);
Members appended(Members members, std::string_view name, std::string raw_value);

// `levels` arrays nested inside each other.
std::string nested_arrays(std::size_t levels);

}  // namespace vakr::testing
