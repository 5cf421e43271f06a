/*
 * Keeps the front-end files Brotli-compressed and decodes them on demand. The constructor decodes
 * each script entry once to compute its SHA-256 digest source for the page's script-src.
 * serve_asset maps a request path onto entries through a fixed fallback order. Entries are found
 * by a linear, exact-path search.
 */
#include "desktop/asset_table.h"

#include <brotli/decode.h>
#include <openssl/evp.h>

#include <array>

namespace vakr::desktop {
namespace {

std::optional<std::string> decode(const AssetEntry& entry) {
    // The buffer has exactly the recorded size: output that needs more room makes the decoder
    // fail, and shorter output fails the size check below.
    std::string out(entry.decoded_size, '\0');
    std::size_t size = out.size();
    const auto result = BrotliDecoderDecompress(entry.stored.size(), entry.stored.data(), &size,
                                                reinterpret_cast<uint8_t*>(out.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || size != entry.decoded_size) {
        return std::nullopt;
    }
    return out;
}

// "'sha256-" + standard Base64 of the digest + "'".
std::string digest_source(std::string_view bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
    // Room for the Base64 of the largest digest plus the terminating NUL that EVP_EncodeBlock
    // writes; for SHA-256's 32 bytes it writes 44 characters.
    std::array<unsigned char, 4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1> text{};
    const int written = EVP_EncodeBlock(text.data(), digest.data(), static_cast<int>(length));
    return "'sha256-" + std::string(reinterpret_cast<const char*>(text.data()), written) + "'";
}

bool is_script(const AssetEntry& entry) {
    // A prefix test, so a type with parameters such as "text/javascript; charset=utf-8" still
    // counts as a script.
    return entry.mime.starts_with("text/javascript");
}

}  // namespace

AssetTable::AssetTable(std::span<const AssetEntry> entries)
    : entries_(entries.begin(), entries.end()) {
    for (const auto& entry : entries_) {
        if (!is_script(entry))
            continue;
        // A script that fails to decode adds no digest, and lookup reports it as missing too.
        if (auto bytes = decode(entry))
            digest_sources_.push_back(digest_source(*bytes));
    }
}

const AssetEntry* AssetTable::find(std::string_view path) const {
    for (const auto& entry : entries_) {
        if (entry.path == path)
            return &entry;
    }
    return nullptr;
}

std::optional<std::string> AssetTable::lookup(std::string_view path) const {
    const AssetEntry* entry = find(path);
    if (entry == nullptr)
        return std::nullopt;
    return decode(*entry);
}

std::optional<std::string_view> AssetTable::mime(std::string_view path) const {
    const AssetEntry* entry = find(path);
    if (entry == nullptr)
        return std::nullopt;
    return entry->mime;
}

std::vector<std::string> AssetTable::script_sources(std::string_view /*html_path*/) const {
    // No page carries inline script, so every page gets exactly the table's list.
    return digest_sources_;
}

std::optional<ServedAsset> serve_asset(const AssetTable& table, std::string_view request_path) {
    std::string path(request_path);
    // Query and fragment never name a file.
    if (auto cut = path.find_first_of("?#"); cut != std::string::npos)
        path.resize(cut);
    // Every leading slash goes, so "//fonts" and "/fonts" resolve alike.
    while (path.starts_with("/"))
        path.erase(0, 1);
    if (path.empty())
        path = "index.html";

    // For "fonts" the tries are "/fonts", "/fonts.html", "/fonts/index.html", then "/index.html";
    // the first that decodes wins.
    const std::string candidates[] = {"/" + path, "/" + path + ".html", "/" + path + "/index.html",
                                      "/index.html"};
    for (const auto& candidate : candidates) {
        auto body = table.lookup(candidate);
        if (!body)
            continue;
        ServedAsset served;
        served.path = candidate;
        served.mime = std::string(table.mime(candidate).value_or("application/octet-stream"));
        served.body = std::move(*body);
        // Taken from the chosen candidate, so the "/index.html" fallback is served as HTML.
        served.is_html = candidate.ends_with(".html");
        return served;
    }
    // Only when even "/index.html" is missing or fails to decode.
    return std::nullopt;
}

}  // namespace vakr::desktop
