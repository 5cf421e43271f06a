#include "service/service_state.h"

#include <utility>

#include "backend/config.h"
#include "base/utf8.h"
#include "base/uuid.h"
#include "platform/file.h"
#include "platform/random.h"

namespace vakr::service {
namespace {

// A UUID is at most 45 bytes (the URN form); the rest is room for white space around it. A
// longer file is not one the program wrote, nor one a person made by hand.
constexpr std::size_t kMaxDeviceIdBytes = 4096;

// The id as the file holds it when it is usable, else none.
std::optional<std::string> read_device_id(const std::filesystem::path& file) {
    auto content = platform::read_file_up_to(file, kMaxDeviceIdBytes);
    if (!content || content->size() > kMaxDeviceIdBytes || !base::is_valid_utf8(*content))
        return std::nullopt;
    const std::string_view trimmed = base::trim_white_space(*content);
    if (!base::parse_uuid(trimmed))
        return std::nullopt;
    return std::string(trimmed);
}

Result<std::string> make_device_id(const std::filesystem::path& file) {
    auto uuid = platform::random_uuid_v4();
    if (!uuid)
        return fail(uuid.error());
    std::string id = base::format_uuid(*uuid);
    auto handle = platform::open_file_for_write(file);
    if (!handle)
        return fail(handle.error().text);
    if (auto written = handle->write_all(id); !written)
        return fail(written.error().text);
    if (auto closed = handle->close(); !closed)
        return fail(closed.error().text);
    return id;
}

}  // namespace

Result<ServiceState> new_service_state(const std::filesystem::path& folder,
                                       ServiceEnvironment environment) {
    std::shared_ptr<platform::FontRegistry> registry = std::move(environment.registry);
    if (!registry)
        registry = platform::make_session_font_registry();
    std::shared_ptr<base::Clock> clock = std::move(environment.clock);
    if (!clock)
        clock = base::steady_clock();

    auto managed = fonts::FontStore::open(folder / "managed-fonts", *registry);
    if (!managed)
        return fail(managed.error());
    // The program's folder too, now that this instance runs alone (each store does its own).
    (void)platform::make_folder_private(folder);
    std::optional<std::string> notice;
    if (auto removed = managed->remove_all(); !removed)
        notice = removed.error();
    managed->delete_unrecorded_font_files();

    // On failure the managed store is destroyed on return, which releases its lock.
    auto free_fonts = fonts::FontStore::open(folder / "free-fonts", *registry);
    if (!free_fonts)
        return fail(free_fonts.error());
    fonts::FreeFontStore free_store(std::move(*free_fonts));
    std::optional<std::string> free_notice;
    if (auto recovered = free_store.recover_free_store(); !recovered) {
        free_notice = recovered.error();
    }
    free_store.store.delete_unrecorded_font_files();

    const std::filesystem::path id_file = folder / "device-id";
    std::string device_id;
    if (auto existing = read_device_id(id_file)) {
        device_id = std::move(*existing);
    } else {
        auto made = make_device_id(id_file);
        if (!made)
            return fail(made.error());
        device_id = std::move(*made);
    }

    auto client = environment.make_client ? environment.make_client()
                                          : backend::ApiClient::create(backend::default_config());
    if (!client)
        return fail(client.error());

    const auto free_due = clock->now();
    const auto catalogue_due = clock->now();
    return ServiceState{
        .registry = std::move(registry),
        .clock = std::move(clock),
        .api_client = std::move(*client),
        .managed_store = std::move(*managed),
        .free_store = std::move(free_store),
        .device_id = std::move(device_id),
        .catalogue = {},
        .free_notice = std::move(free_notice),
        .session = std::nullopt,
        .notice = std::move(notice),
        .pending_sign_in = std::nullopt,
        .free_due = free_due,
        .catalogue_due = catalogue_due,
        .sign_in_generation = 0,
        .online = true,
    };
}

}  // namespace vakr::service
