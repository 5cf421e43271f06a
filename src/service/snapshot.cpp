/*
 * Copies the service state into a Snapshot value and writes that value as one JSON object.
 * build_snapshot reads the API client, session, managed and free font stores and notices, merges
 * per-font state into catalogue entries and gathers the ids still pending. serialize_snapshot then
 * emits every field with the writers from base/json_write, closing each array before the next key
 * is opened.
 */
#include "service/snapshot.h"

#include <set>

#include "base/json_write.h"

namespace vakr::service {
namespace {

// An absent text becomes an explicit JSON null rather than a missing member, so the page always
// sees the same set of keys.
void write_optional(base::JsonObjectWriter& object, std::string_view name,
                    const std::optional<std::string>& text) {
    if (text) {
        object.string(name, *text);
    } else {
        object.null(name);
    }
}

}  // namespace

Snapshot build_snapshot(const ServiceState& state) {
    Snapshot snapshot;
    snapshot.config = backend::Config{state.api_client.mode, state.api_client.origin};
    snapshot.device_id = state.device_id;
    if (state.session)
        snapshot.email = state.session->email;

    const fonts::FontStore& managed = state.managed_store;
    snapshot.fonts.reserve(state.catalogue.size());
    for (const fonts::FontInfo& info : state.catalogue) {
        // The flag is true only for ids the managed store lists as active; a catalogue font that
        // store does not list as active stays false.
        fonts::CatalogueEntry entry{info, managed.active_ids().contains(info.id)};
        // The installed file's own family name is what applications will show.
        if (auto family = managed.families().find(info.id); family != managed.families().end()) {
            entry.info.family = family->second;
        }
        snapshot.fonts.push_back(std::move(entry));
    }

    snapshot.free_fonts = state.free_store.list_free_fonts();
    snapshot.free_notice = state.free_notice;

    // A set ordered by std::less<> sorts and deduplicates, so an id found in both journals, or
    // journaled and still active while signed out, appears once: for example "b", "a", "b" becomes
    // ["a","b"].
    std::set<std::string, std::less<>> pending;
    for (auto& id : managed.inactive_journal_ids())
        pending.insert(std::move(id));
    for (auto& id : state.free_store.store.inactive_journal_ids())
        pending.insert(std::move(id));
    // Nobody may keep catalogue fonts registered while signed out.
    if (!state.session)
        pending.insert(managed.active_ids().begin(), managed.active_ids().end());
    snapshot.pending.assign(pending.begin(), pending.end());

    snapshot.notice = state.notice;
    snapshot.online = state.online;
    return snapshot;
}

std::string serialize_snapshot(const Snapshot& snapshot) {
    std::string out;
    out.reserve(128);
    base::JsonObjectWriter object(out);
    object.boolean("native", snapshot.native);
    object.boolean("devTools", snapshot.dev_tools);
    // serialize_config already yields JSON text, so it is appended raw right after the key.
    object.key("config") += backend::serialize_config(snapshot.config);
    object.string("deviceId", snapshot.device_id);
    write_optional(object, "email", snapshot.email);
    {
        base::JsonArrayWriter fonts(object.key("fonts"));
        for (const auto& entry : snapshot.fonts)
            fonts::serialize_catalogue_entry(entry, fonts.next());
        fonts.close();
    }
    {
        base::JsonArrayWriter free_fonts(object.key("freeFonts"));
        for (const auto& entry : snapshot.free_fonts) {
            fonts::serialize_font_entry(entry, free_fonts.next());
        }
        free_fonts.close();
    }
    write_optional(object, "freeNotice", snapshot.free_notice);
    {
        base::JsonArrayWriter pending(object.key("pending"));
        for (const auto& id : snapshot.pending)
            pending.string(id);
        pending.close();
    }
    write_optional(object, "notice", snapshot.notice);
    object.boolean("online", snapshot.online);
    object.close();
    return out;
}

}  // namespace vakr::service
