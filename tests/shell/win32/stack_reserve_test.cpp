// The main thread's stack reserve that every Windows executable of the build asks for: 1 MiB,
// as Windows' own tools link it, not the GNU linker's 2 MiB. Read from the PE header of the
// program's file, and from this test executable's image as the loader mapped it.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "base/result.h"

namespace {

constexpr std::uint64_t k_one_mib = 1024 * 1024;

// SizeOfStackReserve of a 64-bit PE image that starts at `image`.
vakr::Result<std::uint64_t> stack_reserve(std::string_view image) {
    IMAGE_DOS_HEADER dos;
    if (image.size() < sizeof dos)
        return vakr::fail("shorter than a DOS header");
    std::memcpy(&dos, image.data(), sizeof dos);
    if (dos.e_magic != IMAGE_DOS_SIGNATURE)
        return vakr::fail("no MZ signature");
    IMAGE_NT_HEADERS64 nt;
    if (dos.e_lfanew < 0 || image.size() < static_cast<std::size_t>(dos.e_lfanew) + sizeof nt)
        return vakr::fail("the PE header lies outside");
    std::memcpy(&nt, image.data() + dos.e_lfanew, sizeof nt);
    if (nt.Signature != IMAGE_NT_SIGNATURE)
        return vakr::fail("no PE signature");
    if (nt.OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC)
        return vakr::fail("not a PE32+ image");
    return nt.OptionalHeader.SizeOfStackReserve;
}

TEST(StackReserve, TheProgramsFileReservesOneMebibyte) {
    std::ifstream file(VAKR_HEADLESS_PROGRAM, std::ios::binary);
    ASSERT_TRUE(file) << VAKR_HEADLESS_PROGRAM;
    const std::string bytes{std::istreambuf_iterator<char>(file), {}};
    const auto reserve = stack_reserve(bytes);
    ASSERT_TRUE(reserve) << reserve.error();
    EXPECT_EQ(*reserve, k_one_mib);
}

TEST(StackReserve, ThisTestsMappedImageReservesOneMebibyte) {
    // The headers are mapped as the image's first page.
    const auto* base = reinterpret_cast<const char*>(GetModuleHandleW(nullptr));
    ASSERT_NE(base, nullptr);
    const auto reserve = stack_reserve({base, 4096});
    ASSERT_TRUE(reserve) << reserve.error();
    EXPECT_EQ(*reserve, k_one_mib);
}

}  // namespace
