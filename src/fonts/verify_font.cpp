/*
 * Checks a downloaded font before it is stored and reads its family name. verify_font applies the
 * size limit, the SHA-256 digest, the single-font signature and parse_opentype in that order, so
 * the cheaper checks reject first. pick_family_name then chooses the best family name among the
 * name records it can decode from UTF-16BE.
 */
#include "fonts/verify_font.h"

#include <tuple>

#include "base/sha256.h"
#include "base/utf8.h"

namespace vakr::fonts {
namespace {

constexpr const char* kSizeOrDigest = "字體大小或 SHA-256 驗證失敗";
constexpr const char* kNotSingleFont = "只支援單一 TTF / OTF，未支援字體集合";
constexpr const char* kNotAFont = "下載內容不是有效的 OpenType/TrueType 字體";

// UTF-16BE to UTF-8; none for an odd byte count or an unpaired surrogate.
std::optional<std::string> decode_utf16be(std::string_view bytes) {
    if (bytes.size() % 2 != 0)
        return std::nullopt;
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        char32_t unit =
            (static_cast<unsigned char>(bytes[i]) << 8) | static_cast<unsigned char>(bytes[i + 1]);
        if (unit >= 0xDC00 && unit <= 0xDFFF)
            return std::nullopt;
        // A high surrogate needs a low one in the next two bytes. For example, D83D followed by
        // DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 3 >= bytes.size())
                return std::nullopt;
            const char32_t low = (static_cast<unsigned char>(bytes[i + 2]) << 8) |
                                 static_cast<unsigned char>(bytes[i + 3]);
            if (low < 0xDC00 || low > 0xDFFF)
                return std::nullopt;
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            // This skips the low surrogate's two bytes, on top of the loop's own step.
            i += 2;
        }
        base::append_utf8(out, unit);
    }
    return out;
}

// Walks the characters of valid UTF-8.
bool has_control_char(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        // The length comes from the lead byte alone, and the inner loop stops at the end of the
        // text, so a truncated last character is never read past.
        std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t c = length == 1   ? lead
                     : length == 2 ? (lead & 0x1F)
                     : length == 3 ? (lead & 0x0F)
                                   : (lead & 0x07);
        for (std::size_t k = 1; k < length && i + k < text.size(); ++k) {
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        if (base::is_control_char(c))
            return true;
        i += length;
    }
    return false;
}

}  // namespace

std::optional<std::string> pick_family_name(const OpenTypeFont& font) {
    std::optional<std::string> best;
    std::tuple<bool, bool, bool> best_key{};
    for (const NameRecord& record : font.names) {
        if (record.name_id != 16 && record.name_id != 1)
            continue;
        // Only records of platform 0, and of platform 3 with encoding 0 or 1, are read, all as
        // UTF-16BE.
        const bool decodable =
            record.platform_id == 0 || (record.platform_id == 3 && record.encoding_id <= 1);
        if (!decodable)
            continue;
        auto text = decode_utf16be(record.text);
        // Names that fail to decode, are blank after trimming or contain a control character are
        // skipped.
        if (!text || base::trim_white_space(*text).empty() || has_control_char(*text))
            continue;
        // false sorts before true: typographic family, then Windows US English, then Unicode.
        const std::tuple<bool, bool, bool> key{
            record.name_id != 16, !(record.platform_id == 3 && record.language_id == 0x0409),
            record.platform_id != 0};
        // The strict comparison keeps the first of equal keys. For example, a name id 16 Unicode
        // record with key (false, true, false) beats a name id 1 Windows US English record with
        // key (true, false, true), because the first element decides.
        if (!best || key < best_key) {
            best = std::move(*text);
            best_key = key;
        }
    }
    return best;
}

Result<std::optional<std::string>> verify_font(std::string_view data,
                                               std::string_view expected_sha256) {
    // Oversized data is never hashed or parsed.
    if (data.size() > max_font_bytes)
        return fail(kSizeOrDigest);
    // A wrong size and a wrong digest give the same message. The comparison is exact text, so the
    // expected digest must be in the letter case that sha256_hex produces.
    if (base::sha256_hex(data) != expected_sha256)
        return fail(kSizeOrDigest);
    // The signature is checked before parsing, so a collection or any other signature gets its own
    // message.
    if (!(data.starts_with(std::string_view("\x00\x01\x00\x00", 4)) || data.starts_with("OTTO"))) {
        return fail(kNotSingleFont);
    }
    const auto font = parse_opentype(data);
    if (!font)
        return fail(kNotAFont);
    // The result may hold no name while the font still passes.
    return pick_family_name(*font);
}

}  // namespace vakr::fonts
