/*
 * Tests DriverParamBlock, the 120-byte driver parameter record: its little-endian layout, round
 * trips and short reads, the bit helpers for the dimming field, display names and formats, and the
 * comparison and slicing of its settings part for writing. Sample gives every field a distinct
 * value, so a field at the wrong offset shows as a wrong value at that address.
 */
#include "core/data/DriverParamBlock.h"

#include <gtest/gtest.h>

namespace {

// Low byte first: bytes 0x34, 0x12 read as 0x1234; U32 joins two such words, the low word first.
uint16_t U16(const std::array<uint8_t, 120>& b, int at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }
uint32_t U32(const std::array<uint8_t, 120>& b, int at) { return U16(b, at) | (uint32_t(U16(b, at + 2)) << 16); }

DriverParamBlock Sample()
{
    DriverParamBlock b;
    b.PowerID = 0x1234;
    b.UID = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    b.FirmwareVersion = 0x0203;
    b.HardwareVersion = 0x0105;
    b.TemperatureEvents = 0x0A0B;
    b.OnTime = 0x11223344;
    b.StartCounter = 0x55667788;
    b.Reserved24 = 0xBEEF;
    b.CurveSel = 3;
    b.MaxDimmerThreshold = 890;
    b.MinDimmerThreshold = 100;
    b.DimField = 0xF833;
    b.DriverOnThreshold = 70;
    b.DriverOffThreshold = 50;
    b.OutputCurrent = {700, 701};
    b.ExFunCtrl = 0x00FF;
    b.OTP_StartDerate = 150;
    b.OTP_EndDerate = 170;
    b.OTP_Reductionlevel = 40;
    b.OTP_AutoRecovery = 1;
    b.NTC_StartDerateRes = 1000;
    b.NTC_EndDerateRes = 600;
    b.NTC_ShutDownRes = 400;
    b.NTC_Reductionlevel = 30;
    b.NTC_NTCExInfo = 7;
    b.NTC_NTCSensorBeta = 3950;
    b.NTC_NTCSensorR25 = 10000;
    b.LS_ShutdownLevel = 5000;
    b.LS_StartupLevel = 3000;
    b.LS_HysteresisTime = 9;
    b.Reserved65 = 0x65;
    b.SW_SegxLevel = {10, 20, 30, 40, 50};
    b.TimerDim_DimMode = 2;
    b.TimerDim_AverageOnTime = 120;
    b.TimerDim_MidnightOffset = 60;
    b.TimerDim_SegxLevel = {100, 80, 60, 40, 20, 0};
    b.TimerDim_SegHoldTime = {30, 60, 90, 120, 150};
    b.TimerDim_SegFadeTime = {1, 2, 3, 4, 5};
    b.TimerDim_AverageOnTimeEnable = 1;
    b.CLO_Startintensity = 85;
    b.CLO_ExpectedLEDlife = 180000000;
    b.CLO_LEDburningTime = 3600;
    b.FirmwareBuildTime = 1700000000;
    return b;
}

}  // namespace

TEST(DriverParamBlock, LittleEndianLayout)
{
    const auto bytes = Sample().toBytes();
    // For arrays only the first and last elements are listed, such as OutputCurrent at 38 and 40
    // or SW_SegxLevel at 66 and 74.
    const struct {
        int offset;
        int width;
        uint32_t value;
    } fields[] = {
        {0, 2, 0x1234},      {10, 2, 0x0203},      {12, 2, 0x0105}, {14, 2, 0x0A0B}, {16, 4, 0x11223344},
        {20, 4, 0x55667788}, {24, 2, 0xBEEF},      {26, 2, 3},      {28, 2, 890},    {30, 2, 100},
        {32, 2, 0xF833},     {34, 2, 70},          {36, 2, 50},     {38, 2, 700},    {40, 2, 701},
        {42, 2, 0xFF},       {44, 1, 150},         {45, 1, 170},    {46, 1, 40},     {47, 1, 1},
        {48, 2, 1000},       {50, 2, 600},         {52, 2, 400},    {54, 1, 30},     {55, 1, 7},
        {56, 2, 3950},       {58, 2, 10000},       {60, 2, 5000},   {62, 2, 3000},   {64, 1, 9},
        {65, 1, 0x65},       {66, 2, 10},          {74, 2, 50},     {76, 1, 2},      {77, 1, 120},
        {78, 2, 60},         {80, 1, 100},         {85, 1, 0},      {86, 2, 30},     {94, 2, 150},
        {96, 2, 1},          {104, 2, 5},          {106, 1, 1},     {107, 1, 85},    {108, 4, 180000000},
        {112, 4, 3600},      {116, 4, 1700000000},
    };
    for (const auto& f : fields) {
        SCOPED_TRACE(f.offset);
        const uint32_t got = f.width == 1   ? bytes[f.offset]
                             : f.width == 2 ? U16(bytes, f.offset)
                                            : U32(bytes, f.offset);
        EXPECT_EQ(got, f.value);
    }
    // The UID is stored byte for byte in the order given, at offsets 2 to 9, with no byte
    // swapping.
    EXPECT_EQ(bytes[2], 0x01);
    EXPECT_EQ(bytes[9], 0xEF);
}

TEST(DriverParamBlock, RoundTripsAndReadsShortBlocks)
{
    const DriverParamBlock b = Sample();
    EXPECT_EQ(DriverParamBlock::fromBytes(b.toByteArray()), b);

    // A 42-byte 4-wire block fills the shared fields; the 3-wire ones stay 0.
    const DriverParamBlock four = DriverParamBlock::fromBytes(b.toByteArray(DriverParamBlock::kSize4w));
    EXPECT_EQ(four.OutputCurrent[1], 701);
    EXPECT_EQ(four.ExFunCtrl, 0);
    EXPECT_EQ(four.FirmwareBuildTime, 0u);
    // Too short or too long input never reads beyond its end.
    EXPECT_EQ(DriverParamBlock::fromBytes(QByteArray("\x05", 1)).PowerID, 0);
    EXPECT_EQ(DriverParamBlock::fromBytes(b.toByteArray() + QByteArray(10, 'x')), b);
}

TEST(DriverParamBlock, DimFieldBits)
{
    uint16_t dim = 0xF800;  // bits 11..15 belong to the driver and are kept
    dim = WithMinOutputPercent(dim, 25);
    dim = WithDimToOff(dim, true);
    // The minimum percent sits in bits 1 to 10 and dim-to-off in bit 0: 25 << 1 is 50, plus bit 0.
    EXPECT_EQ(dim, 0xF800 | (25 << 1) | 1);
    EXPECT_EQ(MinOutputPercent(dim), 25u);
    EXPECT_TRUE(DimToOff(dim));
    dim = WithMinOutputPercent(dim, 2000);  // only 10 bits fit
    // 2000 & 0x3FF is 976; the driver's high bits and bit 0 stay set.
    EXPECT_EQ(MinOutputPercent(dim), 2000u & 0x3FF);
    EXPECT_EQ(dim & 0xF801, 0xF801);
    EXPECT_FALSE(DimToOff(WithDimToOff(dim, false)));
}

TEST(DriverParamBlock, NamesAndFormats)
{
    const char* names[] = {"Linear profile/Dim-to-Off(Default)",
                           "Linear profile/Dim-to-min without off",
                           "log profile/Dim-to-Off",
                           "log profile/Dim-to-min without off",
                           "User Defined",
                           "-",
                           "-"};
    for (unsigned i = 0; i < 7; ++i)
        EXPECT_EQ(ProfileName(i == 6 ? 0xFFFF : i), QString::fromLatin1(names[i]));
    EXPECT_EQ(ProfileNames().size(), 5);
    EXPECT_EQ(FormatUid(Sample().UID), QStringLiteral("0123456789ABCDEF"));
    // The UID prints as uppercase hex with no separators; a version prints as high byte, a dot,
    // then the low byte in decimal: 0x0A0F gives 10.15.
    EXPECT_EQ(FormatVersion(0x0A0F), QStringLiteral("10.15"));
}

TEST(DriverParamBlock, SettingsComparisonAndPacking)
{
    const DriverParamBlock a = Sample();
    DriverParamBlock b = a;
    // UID and OnTime are left out of both comparisons.
    b.UID[0] ^= 0xFF;  // identity differs: same configuration
    b.OnTime = 1;
    EXPECT_TRUE(SameSettings4w(a, b));
    EXPECT_TRUE(SameSettings3w(a, b));
    b.CLO_LEDburningTime += 1;  // beyond the 4-wire block
    EXPECT_TRUE(SameSettings4w(a, b));
    EXPECT_FALSE(SameSettings3w(a, b));
    b = a;
    b.OutputCurrent[1] += 1;  // last word of the 4-wire block
    EXPECT_FALSE(SameSettings4w(a, b));

    const QByteArray s4 = SettingsBytes4w(a);
    ASSERT_EQ(s4.size(), 16);
    EXPECT_EQ(uint8_t(s4[0]), 3);  // CurveSel at address 26
    // The 4-wire settings are the 16 bytes at addresses 26 to 41; the 3-wire ones run from 26 to
    // the end, 120 − 26 = 94 bytes.
    EXPECT_EQ(SettingsBytes3w(a).size(), 94);
    EXPECT_EQ(SettingsBytes3w(a), a.toByteArray().mid(26));
    // A write counts as done only when it succeeded and every byte was written.
    EXPECT_TRUE(BlockWriteDone(true, 16, 16));
    EXPECT_FALSE(BlockWriteDone(true, 15, 16));
    EXPECT_FALSE(BlockWriteDone(false, 16, 16));
}
