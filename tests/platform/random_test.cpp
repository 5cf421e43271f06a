/*
 * Checks that random_bytes fills buffers of any size, including empty ones, and differs from call
 * to call, and that random_uuid_v4 sets its version and variant bits and gives a fresh value each
 * time.
 */
#include "platform/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

#include "base/uuid.h"

namespace {

bool all_zero(std::span<const std::uint8_t> bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

TEST(RandomBytes, FillsTheWholeBuffer) {
    // Large requests come back from the kernel in parts; the tail must be filled too.
    for (std::size_t size :
         {std::size_t{1} << 10, std::size_t{1} << 20, (std::size_t{1} << 25) + 7}) {
        std::vector<std::uint8_t> buffer(size, 0);
        ASSERT_TRUE(vakr::platform::random_bytes(buffer)) << size;
        EXPECT_FALSE(all_zero(std::span(buffer).last(64))) << size;
        EXPECT_FALSE(all_zero(std::span(buffer).first(64))) << size;
    }
    std::vector<std::uint8_t> empty;
    EXPECT_TRUE(vakr::platform::random_bytes(empty));
}

TEST(RandomBytes, SuccessiveCallsDiffer) {
    std::set<std::vector<std::uint8_t>> seen;
    for (int i = 0; i < 16; ++i) {
        std::vector<std::uint8_t> buffer(16);
        ASSERT_TRUE(vakr::platform::random_bytes(buffer));
        seen.insert(buffer);
    }
    EXPECT_EQ(seen.size(), 16u);
}

TEST(RandomUuid, IsVersionFourAndFresh) {
    std::set<std::string> seen;
    for (int i = 0; i < 32; ++i) {
        auto uuid = vakr::platform::random_uuid_v4();
        ASSERT_TRUE(uuid);
        // The high nibble of byte 6 is the version, 4; the top two bits of byte 8 are 10, the RFC
        // 4122 variant.
        EXPECT_EQ(uuid->bytes[6] >> 4, 4);
        EXPECT_EQ(uuid->bytes[8] & 0xC0, 0x80);
        const std::string text = vakr::base::format_uuid(*uuid);
        // Index 14 is the first digit of the third group: 8 digits, a dash, 4 digits, a dash.
        EXPECT_EQ(text[14], '4');
        seen.insert(text);
    }
    EXPECT_EQ(seen.size(), 32u);
}

}  // namespace
