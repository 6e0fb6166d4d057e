/*
 * Checks the factory-default byte images that the Default*Record functions build for four record
 * kinds, and the word counts RecordWords gives for their sizes. Every record begins with the same
 * 14-byte header, which ExpectCommon compares byte by byte. The remaining checks cover each kind's
 * own bytes, and RecordWord reads a 16-bit value at a byte offset.
 */
#include "core/dali/DaliRecords.h"

#include <gtest/gtest.h>

namespace {
// Bytes 0..13 every record shares: byte 0, type, version, random address, levels, fades, groups, extended fade.
void ExpectCommon(const uint8_t* r, uint8_t byte0, uint8_t type)
{
    // Bytes 0 and 1 come from the caller and bytes 2..13 are fixed, so each kind's header differs
    // only in those first two bytes.
    const uint8_t expected[14] = {byte0, type, 8, 0, 0, 0, 1, 254, 1, 7, 0, 0, 0, 0};
    for (int i = 0; i < 14; ++i)
        EXPECT_EQ(r[i], expected[i]) << "byte " << i;
}
}  // namespace

TEST(DaliRecords, FactoryRecords)
{
    const Dt6Record dt6 = DefaultDt6Record();
    ExpectCommon(dt6.data(), 0, 6);
    EXPECT_EQ(dt6[14], 254);
    EXPECT_EQ(dt6[15], 254);
    for (int i = 16; i < 32; ++i)
        EXPECT_EQ(dt6[static_cast<size_t>(i)], 255);
    EXPECT_EQ(dt6[32], 0);
    EXPECT_EQ(dt6[33], 0);

    // The argument 9 lands in byte 0 while the type byte stays 7.
    const Dt7Record dt7 = DefaultDt7Record(9);
    ExpectCommon(dt7.data(), 9, 7);
    const uint8_t thresholds[6] = {1, 255, 255, 0, 0, 8};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(dt7[static_cast<size_t>(32 + i)], thresholds[i]);

    // The first argument goes to byte 0 and the second becomes the type byte, so this record
    // carries type 9.
    const Dt8TcRecord tc = DefaultDt8TcRecord(3, 9);
    ExpectCommon(tc.data(), 3, 9);
    EXPECT_EQ(tc[14], 254);
    EXPECT_EQ(tc[15], 255);
    EXPECT_EQ(RecordWord(tc.data(), 16), 0xFFFF);
    EXPECT_EQ(tc[18], 254);
    EXPECT_EQ(RecordWord(tc.data(), 20), 0xFFFF);
    EXPECT_EQ(tc[22], 255);
    EXPECT_EQ(tc[53], 255);
    EXPECT_EQ(RecordWord(tc.data(), 84), 0xFFFF);
    // The pairs 143/500 match MirekKelvin(7000) and MirekKelvin(2000) in the values tests.
    EXPECT_EQ(RecordWord(tc.data(), 86), 143);
    EXPECT_EQ(RecordWord(tc.data(), 88), 500);
    EXPECT_EQ(RecordWord(tc.data(), 90), 143);
    EXPECT_EQ(RecordWord(tc.data(), 92), 500);
    EXPECT_EQ(tc[94], 0);
    EXPECT_EQ(tc[95], 0);

    const Dt8RgbwafRecord rgb = DefaultDt8RgbwafRecord(11);
    ExpectCommon(rgb.data(), 0, 11);
    // There are eighteen 8-byte entries from byte 14 up to 158: six bytes of 254, then 0x80, then
    // 254.
    for (int entry = 14; entry < 158; entry += 8) {
        for (int c = 0; c < 6; ++c)
            EXPECT_EQ(rgb[static_cast<size_t>(entry + c)], 254) << entry;
        EXPECT_EQ(rgb[static_cast<size_t>(entry + 6)], 0x80) << entry;
        EXPECT_EQ(rgb[static_cast<size_t>(entry + 7)], 254) << entry;
    }
    // Channel i carries colour i + 1: 0x654321 little-endian.
    EXPECT_EQ(rgb[158], 0x21);
    EXPECT_EQ(rgb[159], 0x43);
    EXPECT_EQ(rgb[160], 0x65);
    EXPECT_EQ(rgb[161], 6);
    EXPECT_EQ(rgb[164], 0x3F);

    // These pin the word counts for the four size constants only; the record layouts above do not
    // depend on them.
    EXPECT_EQ(RecordWords(kDt6RecordBytes), 17);
    EXPECT_EQ(RecordWords(kDt7RecordBytes), 19);
    EXPECT_EQ(RecordWords(kDt8TcRecordBytes), 48);
    EXPECT_EQ(RecordWords(kDt8RgbwafRecordBytes), 83);
}
