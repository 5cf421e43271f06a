#pragma once
// The origin rule: the only accepted setting is mode "api" with the built-in https origin.

#include <string_view>

#include "backend/config.h"
#include "base/result.h"

namespace vakr::backend {

inline constexpr std::string_view kTestModeRefused = "此版本不支援測試模式";
inline constexpr std::string_view kInvalidOrigin = "API 位址無效";
inline constexpr std::string_view kOriginNotBare = "API 必須是沒有帳密、路徑或查詢參數的 origin";
inline constexpr std::string_view kOriginMismatch = "正式版只可連接建置時設定的 HTTPS 服務位址";

// Success, or the message of the first test that fails (mode, URL, bare origin, built-in).
Status validate_origin(const Config& config);

}  // namespace vakr::backend
