#pragma once
// Fixtures shared by the store tests: small valid fonts and the store's fixed texts.

#include <filesystem>
#include <string>
#include <string_view>

#include "base/sha256.h"
#include "fonts/font_store.h"
#include "platform/fake/fake_font_registry.h"
#include "support/sfnt_builder.h"

namespace vakr::fonts::testing {

inline constexpr const char* kAlreadyOpen = "VAKR Font Manager 已經開啟，請使用現有視窗";
inline constexpr const char* kSymlink = "拒絕使用符號連結作為管理檔案";
inline constexpr const char* kDamaged = "復原記錄損壞；請參閱 docs/RECOVERY.md";
inline constexpr const char* kRegistryRefused =
    "Windows 字體操作失敗；關閉使用字體的軟件後重試。如屬上次異常退出，請參閱復原說明。";
inline constexpr const char* kLeftover = "此字體仍有待清理記錄，請先重試停用";
inline constexpr const char* kStoragePrefix = "本機字體儲存失敗：";

using vakr::testing::font_of_family;

inline std::string digest(std::string_view data) {
    return base::sha256_hex(data);
}

// Opens a store or fails the calling test.
FontStore open_store(const std::filesystem::path& root, platform::FakeFontRegistry& registry);

}  // namespace vakr::fonts::testing
