#pragma once
// The work behind activate, deactivate, cleanup and login. The caller holds the state's lock for
// the whole operation, the download included.

#include <expected>
#include <string>
#include <string_view>

#include "backend/api_client.h"
#include "backend/service_error.h"
#include "base/result.h"
#include "service/service_state.h"
#include "service/snapshot.h"

namespace vakr::service {

inline constexpr std::string_view kFontNotFound = "找不到此字體";
inline constexpr std::string_view kSignInFirst = "請先登入";
inline constexpr std::string_view kInvalidFontId = "無效字體 ID";
inline constexpr std::string_view kSignOutFirst = "請先登出現有帳戶";
inline constexpr std::string_view kPasswordLoginRefused =
    "正式版本不支援密碼登入，請使用瀏覽器登入";
// A font file answer must say which SHA-256 the file has; without it nothing is installed.
inline constexpr std::string_view kMissingDigest =
    "字體服務未有提供有效的檔案 SHA-256 校驗值，字體未有啟用";

// The header of a font file answer that carries the file's SHA-256 (64 hexadecimal digits).
inline constexpr std::string_view kDigestHeader = "X-Font-SHA256";

struct DownloadedFont {
    std::string bytes;
    std::string sha256;  // from the answer's digest header, lower-case
};

// Downloads a catalogue font with the account's token and the device header. The id is checked
// by the font id rule before anything is sent.
std::expected<DownloadedFont, backend::ServiceError> download_font(const backend::ApiClient& client,
                                                                   std::string_view access_token,
                                                                   std::string_view device_id,
                                                                   std::string_view id);

Result<Snapshot> activate_font(ServiceState& state, std::string_view id);
Result<Snapshot> deactivate_font(ServiceState& state, std::string_view id);

// Removes every catalogue font and the free-font leftovers that are not active.
Result<Snapshot> clean_up_stores(ServiceState& state);

// Always refused: the only sign-in is through the browser. Nothing is read or stored.
Result<Snapshot> password_login(ServiceState& state, std::string_view email,
                                std::string_view password);

}  // namespace vakr::service
