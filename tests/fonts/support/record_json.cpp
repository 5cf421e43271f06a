/*
 * Builds JSON record text for the reader tests from ordered (name, raw value) pairs. The two
 * member sets supply valid records, and with, without and appended edit a copy. object_of and
 * list_of join pairs into an object and records into an array without escaping names or checking
 * values, so tests can also write malformed text.
 */
#include "fonts/support/record_json.h"

#include <algorithm>

namespace vakr::testing {

Members catalogue_members() {
    return {
        {"id", R"("font-1")"},
        {"name", R"("Name 1")"},
        {"family", R"("Family 1")"},
        {"familyId", R"("fam-1")"},
        {"familyName", R"("Family Name 1")"},
        {"styleName", R"("Style 1")"},
        {"category", R"("Serif")"},
        {"description", R"("A description")"},
        {"specimen", R"("Specimen text")"},
        {"demo", "true"},
    };
}

Members free_font_members() {
    Members members = catalogue_members();
    // Overriding id and familyId in place keeps their positions, so the free record still opens
    // with the ten catalogue members in order.
    members = with(std::move(members), "id", R"("free-one")");
    members = with(std::move(members), "familyId", R"("free-fam")");
    const Members extra = {
        {"version", R"("1.002")"},
        {"author", R"("An Author")"},
        {"license", R"("OFL-1.1")"},
        {"licenseText", R"("Licence text")"},
        {"sourceText", R"("Source text")"},
        {"sha256", "\"" + std::string(64, 'a') + "\""},
        {"bytes", "12345"},
        {"weight", "400"},
    };
    members.insert(members.end(), extra.begin(), extra.end());
    return members;
}

std::string object_of(const Members& members) {
    std::string out = "{";
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (i > 0) {
            out += ",";
        }
        out += "\"" + members[i].first + "\":" + members[i].second;
    }
    return out + "}";
}

std::string list_of(const std::vector<std::string>& records) {
    std::string out = "[";
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (i > 0) {
            out += ",";
        }
        out += records[i];
    }
    return out + "]";
}

Members without(Members members, std::string_view name) {
    // Removes every member of that name, not only the first.
    std::erase_if(members, [&](const auto& m) { return m.first == name; });
    return members;
}

Members with(Members members, std::string_view name, std::string raw_value) {
    for (auto& member : members) {
        if (member.first == name) {
            member.second = std::move(raw_value);
            return members;
        }
    }
    members.emplace_back(std::string(name), std::move(raw_value));
    return members;
}

Members appended(Members members, std::string_view name, std::string raw_value) {
    // Unlike with, this adds a new member even when the name is already present, which is how
    // repeated-member cases are built.
    members.emplace_back(std::string(name), std::move(raw_value));
    return members;
}

std::string nested_arrays(std::size_t levels) {
    // For 3 levels this gives [[[]]].
    return std::string(levels, '[') + std::string(levels, ']');
}

}  // namespace vakr::testing
