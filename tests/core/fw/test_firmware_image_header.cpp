/*
 * Tests finding and reading the header inside a driver firmware image, and the builder that makes
 * such images. The header starts with a marker and spans 41 bytes. A no-build-time flag sits at
 * offset 32, followed by power ID, version and build time, all big-endian. The search takes the
 * first complete header that lies wholly inside the image.
 */
#include "core/fw/FirmwareImageHeader.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The 0x11 filler holds no marker, so only the header written here can be found; the caller must
// leave 41 bytes from offset to the end.
std::vector<uint8_t> WithHeaderAt(size_t size, size_t offset, uint8_t noTimeFlag = 0)
{
    std::vector<uint8_t> image(size, 0x11);
    const auto& marker = FirmwareImageMarker();
    std::memcpy(image.data() + offset, marker.data(), marker.size());
    image[offset + 32] = noTimeFlag;
    image[offset + 33] = 0x03;  // PowerID 0x03E9 = 1001
    image[offset + 34] = 0xE9;
    image[offset + 35] = 0x02;  // version 2.7
    image[offset + 36] = 0x07;
    image[offset + 37] = 0x67;  // 0x6774F280
    image[offset + 38] = 0x74;
    image[offset + 39] = 0xF2;
    image[offset + 40] = 0x80;
    return image;
}

TEST(FirmwareImageHeader, ReadsBigEndianFieldsAtTheMarker)
{
    const auto header = FindFirmwareImageHeader(WithHeaderAt(500, 123));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->offset, 123u);
    EXPECT_EQ(header->powerId, 1001);
    // Version bytes 0x02 then 0x07, read big-endian, give 0x0207.
    EXPECT_EQ(header->version, 0x0207);
    EXPECT_TRUE(header->hasBuildTime);
    EXPECT_EQ(header->buildTime, 0x6774F280u);
}

TEST(FirmwareImageHeader, FlagOneMeansNoBuildTime)
{
    const auto header = FindFirmwareImageHeader(WithHeaderAt(500, 0, 1));
    ASSERT_TRUE(header);
    // Flag 1 clears hasBuildTime, and buildTime reads 0 even though bytes 37 to 40 hold a value.
    EXPECT_FALSE(header->hasBuildTime);
    EXPECT_EQ(header->buildTime, 0u);
}

TEST(FirmwareImageHeader, WholeHeaderMustLieInsideTheImage)
{
    // Exactly 41 bytes left after the marker start: found.
    EXPECT_TRUE(FindFirmwareImageHeader(WithHeaderAt(141, 100)));
    // A marker in the last 40 bytes is not accepted, even without a build time.
    auto cut = WithHeaderAt(141, 100, 1);
    cut.pop_back();
    EXPECT_FALSE(FindFirmwareImageHeader(cut));
    // Null data and a 40-byte image, shorter than one header, both give no header.
    EXPECT_FALSE(FindFirmwareImageHeader(nullptr, 0));
    EXPECT_FALSE(FindFirmwareImageHeader(std::vector<uint8_t>(40, 0)));
}

TEST(FirmwareImageHeader, FirstMarkerWinsAndPartialMarkersAreSkipped)
{
    auto image = WithHeaderAt(600, 300);
    // A marker text with a wrong tag earlier in the file does not count.
    std::memcpy(image.data() + 10, "KORVANI-DRIVERNO", 16);
    auto second = WithHeaderAt(600, 400);
    // Puts a second complete header at 400 and changes the low byte of its power ID, so picking
    // the wrong header would show in powerId.
    std::memcpy(image.data() + 400, second.data() + 400, 41);
    image[400 + 34] = 0x05;
    const auto header = FindFirmwareImageHeader(image);
    ASSERT_TRUE(header);
    // The first complete header, at 300, is the one returned.
    EXPECT_EQ(header->offset, 300u);
    EXPECT_EQ(header->powerId, 1001);
}

TEST(FirmwareImageHeader, BuilderRoundTrips)
{
    struct Case {
        DriverImageSpec params;
    } cases[] = {
        {{7, 0x0102, 1700000000u, 8192, 0x100}},
        {{1099, 0x0A00, std::nullopt, 14848, 14848 - 41}},
        {{1, 0x0001, 0u, 41, 0}},
    };
    for (const auto& c : cases) {
        const auto image = BuildDriverFirmwareImage(c.params);
        ASSERT_EQ(image.size(), c.params.size);
        const auto header = FindFirmwareImageHeader(image);
        ASSERT_TRUE(header);
        EXPECT_EQ(header->offset, c.params.headerOffset);
        EXPECT_EQ(header->powerId, c.params.powerId);
        EXPECT_EQ(header->version, c.params.version);
        EXPECT_EQ(header->hasBuildTime, c.params.buildTime.has_value());
        EXPECT_EQ(header->buildTime, c.params.buildTime.value_or(0));
    }
    // A header at 60 in a 100-byte image would need 101 bytes, so the builder returns an empty
    // image.
    EXPECT_TRUE(BuildDriverFirmwareImage({1, 1, std::nullopt, 100, 60}).empty());
    // Equal specs build equal bytes, so the builder's output depends on the spec alone.
    EXPECT_EQ(BuildDriverFirmwareImage({5, 0x0100, 1u, 4096, 16}), BuildDriverFirmwareImage({5, 0x0100, 1u, 4096, 16}));
}

}  // namespace
