/*
 * Reads and writes the recovery journal, an object mapping each font id to a record. read_record
 * accepts a record object or a short array form, and parse_journal fails the whole text on the
 * first bad record. serialize_journal always writes the object form, so the next save turns array
 * records into objects.
 */
#include "fonts/journal.h"

#include "base/json_read.h"
#include "base/json_write.h"

namespace vakr::fonts {
namespace {

using base::JsonValue;

Result<Record> read_record(const JsonValue& value) {
    Record record;
    if (value.is_object()) {
        // Members of other names are tolerated (and dropped by the next save).
        if (value.count("registered") != 1 || value.count("sha256") > 1) {
            return fail("a record needs exactly one \"registered\" and at most one \"sha256\"");
        }
        const JsonValue* registered = value.find("registered");
        if (!registered->is_bool())
            return fail("\"registered\" is not a boolean");
        record.registered = registered->as_bool();
        if (const JsonValue* sha = value.find("sha256")) {
            if (!sha->is_string())
                return fail("\"sha256\" is not a string");
            record.sha256 = sha->as_string();
        }
        // Any other value is taken like an unknown member, as a reader without it would; on a
        // record that is not registered no call can be in doubt.
        if (const JsonValue* unconfirmed = value.find("unconfirmed")) {
            // For example, {"registered":false,"unconfirmed":true} reads with unconfirmed false,
            // and the string "true" also reads as false.
            record.unconfirmed =
                record.registered && unconfirmed->is_bool() && unconfirmed->as_bool();
        }
        return record;
    }
    // The array form is [registered] or [registered, sha256]. It cannot carry unconfirmed, which
    // stays false.
    if (value.is_array()) {
        const auto& items = value.items();
        if (items.empty() || items.size() > 2)
            return fail("a record array has 1 or 2 elements");
        if (!items[0].is_bool())
            return fail("the first element is not a boolean");
        record.registered = items[0].as_bool();
        if (items.size() == 2) {
            if (!items[1].is_string())
                return fail("the second element is not a string");
            record.sha256 = items[1].as_string();
        }
        return record;
    }
    return fail("a record is neither an object nor an array");
}

}  // namespace

Result<Journal> parse_journal(std::string_view text) {
    auto parsed = base::parse_json(text);
    if (!parsed)
        return fail(parsed.error());
    if (!parsed->is_object())
        return fail("the journal is not an object");
    Journal journal;
    for (const auto& member : parsed->members()) {
        auto record = read_record(member.value);
        if (!record)
            return fail(member.name + ": " + record.error());
        // A repeated id: the later record wins.
        journal.insert_or_assign(member.name, std::move(*record));
    }
    return journal;
}

std::string serialize_journal(const Journal& journal) {
    std::string out;
    out.reserve(128);
    base::JsonObjectWriter object(out);
    for (const auto& [id, record] : journal) {
        object.key(id);
        base::JsonObjectWriter value(out);
        value.boolean("registered", record.registered);
        // sha256 is written even when empty, so a record read from [true] saves with registered
        // true and an empty sha256.
        value.string("sha256", record.sha256);
        // unconfirmed on a record that is not registered is never written, which matches what
        // read_record keeps.
        if (record.registered && record.unconfirmed)
            value.boolean("unconfirmed", true);
        value.close();
    }
    object.close();
    return out;
}

}  // namespace vakr::fonts
