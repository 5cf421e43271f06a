// The resources every Windows executable carries, read back the way Windows reads them: from
// this test executable, which links the same resource object as the program.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/version.h"

namespace {

// Looks the resource up in the executable that started the process (a null module means that one)
// and returns its bytes as a view into the loaded image; the view is empty when no resource of
// that type and name exists.
std::string_view resource(const wchar_t* type, const wchar_t* name) {
    HRSRC found = FindResourceW(nullptr, name, type);
    if (found == nullptr)
        return {};
    HGLOBAL loaded = LoadResource(nullptr, found);
    return {static_cast<const char*>(LockResource(loaded)), SizeofResource(nullptr, found)};
}

#pragma pack(push, 2)
// One entry of an icon group resource: 14 bytes, which the 2-byte packing keeps from being padded
// to 16 at the end. A width or height of 0 means 256, since one byte cannot hold it, and `id`
// names the RT_ICON resource that holds the image.
struct GroupIconEntry {
    BYTE width, height, colours, reserved;
    WORD planes, bit_count;
    DWORD bytes;
    WORD id;
};
#pragma pack(pop)

TEST(WindowsResources, IconGroupHoldsSixPngImages) {
    // The group starts with a 6-byte header of three WORDs (reserved, type, count) and then one
    // entry per image, so six images take 6 + 6 × 14 = 90 bytes.
    const std::string_view group = resource(RT_GROUP_ICON, MAKEINTRESOURCEW(32512));
    ASSERT_GE(group.size(), 6u);
    WORD header[3];
    std::memcpy(header, group.data(), sizeof header);
    EXPECT_EQ(header[1], 1);  // icons, not cursors
    ASSERT_EQ(header[2], 6);
    ASSERT_EQ(group.size(), 6 + 6 * sizeof(GroupIconEntry));

    const int sizes[] = {16, 24, 32, 48, 64, 256};
    // The entries must come in the same order as `sizes`, from smallest to largest.
    for (int i = 0; i < 6; ++i) {
        GroupIconEntry entry;
        // Copied out rather than read in place, because an entry at offset 6 + 14·i leaves its
        // DWORD field unaligned.
        std::memcpy(&entry, group.data() + 6 + i * sizeof entry, sizeof entry);
        SCOPED_TRACE(sizes[i]);
        EXPECT_EQ(entry.width == 0 ? 256 : entry.width, sizes[i]);
        EXPECT_EQ(entry.height == 0 ? 256 : entry.height, sizes[i]);
        EXPECT_EQ(entry.bit_count, 32);
        const std::string_view image = resource(RT_ICON, MAKEINTRESOURCEW(entry.id));
        ASSERT_EQ(image.size(), entry.bytes);
        // Every image must be stored as PNG, recognised by the fixed 8-byte signature that all PNG
        // files begin with.
        EXPECT_EQ(image.substr(0, 8), std::string_view("\x89PNG\r\n\x1a\n", 8));
        // The PNG's own header says the same size and 8-bit RGBA.
        ASSERT_GE(image.size(), 26u);
        // Reads a big-endian 32-bit number, the way PNG stores them. The IHDR data starts at byte
        // 16 (8 signature, 4 length, 4 type), so width is at 16, height at 20, bit depth at 24 and
        // colour type at 25, where 6 means RGBA.
        auto be32 = [&](std::size_t at) {
            const auto* b = reinterpret_cast<const unsigned char*>(image.data() + at);
            return (std::uint32_t(b[0]) << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
        };
        EXPECT_EQ(be32(16), static_cast<std::uint32_t>(sizes[i]));
        EXPECT_EQ(be32(20), static_cast<std::uint32_t>(sizes[i]));
        EXPECT_EQ(image[24], 8);
        EXPECT_EQ(image[25], 6);
    }
}

TEST(WindowsResources, IconLoadsAtTheSystemsLargeIconSize) {
    // LoadImageW is asked for exactly the size the system reports, and the colour bitmap it
    // returns must have that size.
    const int width = GetSystemMetrics(SM_CXICON);
    const int height = GetSystemMetrics(SM_CYICON);
    HICON icon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(32512),
                                               IMAGE_ICON, width, height, 0));
    ASSERT_NE(icon, nullptr);
    // GetIconInfo creates mask and colour bitmaps that the caller owns, which is why both are
    // deleted before the icon is destroyed.
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP colour{};
    ASSERT_NE(info.hbmColor, nullptr);
    ASSERT_TRUE(GetObjectW(info.hbmColor, sizeof colour, &colour));
    EXPECT_EQ(colour.bmWidth, width);
    EXPECT_EQ(colour.bmHeight, height);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(icon);
}

// Each UTF-8 byte gives at most one UTF-16 unit, so the buffer is always large enough. The result
// is cut to the count written, which is 0 and so empty on failure.
std::wstring wide(std::string_view text) {
    std::wstring out(text.size() * 2 + 1, L'\0');
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      out.data(), static_cast<int>(out.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

TEST(WindowsResources, VersionBlockIsLanguageNeutralUnicodeWithTheProgramsVersion) {
    wchar_t self[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(self, &ignored);
    ASSERT_GT(size, 0u);
    std::vector<unsigned char> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(self, 0, size, block.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The root path "\" returns the fixed part. Its MS word holds major << 16 | minor and its LS
    // word build << 16 | revision.
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00000002u);  // 0.2
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00000000u);  // .0.0
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00000002u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0x00000000u);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

    WORD* translation = nullptr;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                               reinterpret_cast<void**>(&translation), &length));
    // One translation is two WORDs, language then code page. Written in hex they give the
    // StringFileInfo key 000004B0 used below.
    ASSERT_EQ(length, 4u);
    EXPECT_EQ(translation[0], 0x0000);  // language neutral
    EXPECT_EQ(translation[1], 1200);    // Unicode

    const std::wstring version = wide(vakr::kAppVersion);
    const struct {
        const wchar_t* key;
        std::wstring value;
    } strings[] = {
        {L"CompanyName", L"vakr"},    {L"FileDescription", L"VAKR Font Manager"},
        {L"FileVersion", version},    {L"ProductName", L"VAKR Font Manager"},
        {L"ProductVersion", version},
    };
    for (const auto& [key, value] : strings) {
        // Each wide character becomes one char, which is enough for these ASCII key names.
        SCOPED_TRACE(std::string(key, key + wcslen(key)));
        const std::wstring path = std::wstring(L"\\StringFileInfo\\000004B0\\") + key;
        wchar_t* text = nullptr;
        ASSERT_TRUE(
            VerQueryValueW(block.data(), path.c_str(), reinterpret_cast<void**>(&text), &length));
        EXPECT_EQ(std::wstring(text), value);
    }
}

TEST(WindowsResources, ManifestNamesOnlyTheCommonControlsDependency) {
    const std::string manifest(resource(RT_MANIFEST, MAKEINTRESOURCEW(1)));
    ASSERT_FALSE(manifest.empty());
    // Counts occurrences by searching again from one byte past each hit, so overlapping matches
    // are counted too.
    auto count = [&](std::string_view needle) {
        std::size_t n = 0;
        for (auto at = manifest.find(needle); at != std::string::npos;
             at = manifest.find(needle, at + 1)) {
            ++n;
        }
        return n;
    };
    EXPECT_EQ(count("<dependentAssembly>"), 1u);
    EXPECT_EQ(count("<assemblyIdentity "), 1u);
    EXPECT_EQ(count("name=\"Microsoft.Windows.Common-Controls\""), 1u);
    EXPECT_EQ(count("version=\"6.0.0.0\""), 1u);
    EXPECT_EQ(count("processorArchitecture=\"*\""), 1u);
    // None of these words may appear anywhere in the manifest, so it sets no privilege level,
    // compatibility, DPI, code page or long-path option.
    for (const char* absent : {"trustInfo", "compatibility", "windowsSettings", "activeCodePage",
                               "dpiAware", "longPathAware"}) {
        EXPECT_EQ(count(absent), 0u) << absent;
    }
}

}  // namespace
