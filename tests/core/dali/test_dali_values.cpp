/*
 * Pins the value conversions and display texts the DALI pages rely on. It covers arc level to
 * percent on a logarithmic curve, mirek and kelvin, device targets and labels, and fade time, rate
 * and extended-fade texts. It also covers transfer and gateway status bytes and parsing of bytes
 * typed into a box. Out-of-range codes are checked to fall back to bracketed or empty results
 * rather than table lookups.
 */
#include "core/dali/DaliValues.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {
// Expected texts include non-Latin characters, so they are built from UTF-8.
QString Utf8(const char* s) { return QString::fromUtf8(s); }
}  // namespace

TEST(DaliValues, ArcToPercentOnTheLogarithmicCurve)
{
    // From 0.1% at level 1 to 100% at 254 the curve rises by a factor of 1000 over 253 steps.
    // Level 255 continues it: 100 × 10^(3/253) ≈ 102.77.
    EXPECT_EQ(ArcToPercent(0), 0.0);
    EXPECT_DOUBLE_EQ(ArcToPercent(1), 0.1);
    EXPECT_DOUBLE_EQ(ArcToPercent(254), 100.0);
    EXPECT_NEAR(ArcToPercent(255), 102.77, 0.01);
    // Only the low byte counts.
    EXPECT_EQ(ArcToPercent(256), ArcToPercent(0));
    EXPECT_EQ(ArcToPercent(256 + 254), ArcToPercent(254));
    // Rising over the whole range.
    for (unsigned n = 1; n < 255; ++n)
        EXPECT_LT(ArcToPercent(n), ArcToPercent(n + 1)) << n;
}

TEST(DaliValues, LevelTexts)
{
    const struct {
        int level;
        const char* withPercent;
        const char* percent;
    } cases[] = {
        {0, "0(0.00%)", "0.00%"},
        {1, "1(0.10%)", "0.10%"},
        {12, "12(0.14%)", "0.14%"},
        {254, "254(100.00%)", "100.00%"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LevelText(c.level), Utf8(c.withPercent)) << c.level;
        EXPECT_EQ(PercentText(c.level), Utf8(c.percent)) << c.level;
    }
    // MaskLevelText writes the raw value in brackets without a percent.
    EXPECT_EQ(MaskLevelText(255), QStringLiteral("Mask[255]"));
    EXPECT_EQ(Dali::kMaskText, QStringLiteral("MASK"));
}

TEST(DaliValues, MirekAndKelvin)
{
    const struct {
        unsigned in;
        unsigned kelvin;
        unsigned rounded;
    } cases[] = {
        {0, 65535, 65535}, {153, 6536, 6500}, {370, 2703, 2700},       {143, 6993, 7000},           {500, 2000, 2000},
        {333, 3003, 3000}, {454, 2203, 2200}, {0x10000, 65535, 65535}, {0x10000 + 153, 6536, 6500},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MirekKelvin(c.in), c.kelvin) << c.in;
        EXPECT_EQ(KelvinRounded(c.in), c.rounded) << c.in;
    }
    // Kelvin to mirek goes the same way: the defaults of the colour temperature limits.
    EXPECT_EQ(MirekKelvin(7000), 143u);
    EXPECT_EQ(MirekKelvin(2000), 500u);
    EXPECT_EQ(MirekKelvin(3000), 333u);
    // Below 16 the result does not fit 16 bits and is not cut.
    EXPECT_EQ(MirekKelvin(1), 1000000u);
}

TEST(DaliValues, DeviceTargetOfChannelAndShortAddress)
{
    // The target is channel × 100 + short address, kept to a byte: 2 × 100 + 60 = 260, and 260 mod
    // 256 = 4.
    EXPECT_EQ(DeviceTarget(0, 0), 0);
    EXPECT_EQ(DeviceTarget(0, 63), 63);
    EXPECT_EQ(DeviceTarget(1, 5), 105);
    EXPECT_EQ(DeviceTarget(1, 63), 163);
    EXPECT_EQ(DeviceTarget(0, Dali::kBroadcastShortAddress), 80);
    EXPECT_EQ(DeviceTarget(1, Dali::kBroadcastShortAddress), 180);
    EXPECT_EQ(DeviceTarget(2, 60), 4);  // modulo 256
}

TEST(DaliValues, DeviceTypeAndVersionLabels)
{
    const struct {
        int code;
        const char* label;
    } cases[] = {{6, "单色"},    {7, "开关"},    {8, "色温"},    {9, "色温"},   {10, "RGBWAF"}, {11, "RGBWAF"},
                 {12, "RGBWxy"}, {13, "RGBWxy"}, {14, "不支持"}, {0, "不支持"}, {5, "不支持"},  {255, "不支持"}};
    for (const auto& c : cases)
        EXPECT_EQ(DeviceTypeLabel(c.code), Utf8(c.label)) << c.code;
    // Only version 8 gives the 2.0 label; 0 and 9 both fall back to 1.0.
    EXPECT_EQ(VersionLabel(8), QStringLiteral("DALI2.0"));
    EXPECT_EQ(VersionLabel(0), QStringLiteral("DALI1.0"));
    EXPECT_EQ(VersionLabel(9), QStringLiteral("DALI1.0"));
}

TEST(DaliValues, RandomAddressMostSignificantFirst)
{
    // Three bytes, most significant first, as six lowercase hex digits.
    EXPECT_EQ(RandomAddressText(0, 0, 0), QStringLiteral("0x000000"));
    EXPECT_EQ(RandomAddressText(0x12, 0x34, 0x56), QStringLiteral("0x123456"));
    EXPECT_EQ(RandomAddressText(0xFF, 0x00, 0x0A), QStringLiteral("0xff000a"));
}

TEST(DaliValues, FadeTimeAndRateLabelsExactly)
{
    const char* times[16] = {"<0.7 s[0]",  "0.7 s[1]",   "1.0 s[2]",   "1.4 s[3]",  "2.0 s[4]",   "2.8 s[5]",
                             "4.0 s[6]",   "5.6 s[7]",   "8.0 s[8]",   "11.3 s[9]", "16.0 s[10]", "22.6 s[11]",
                             "32.0 s[12]", "45.2 s[13]", "64.0 s[14]", "90.5 s[15]"};
    // Code 0 shows only its bracketed code, with no rate.
    const char* rates[16] = {"[0]",
                             "358 Steps/s[1]",
                             "253 Steps/s[2]",
                             "179 Steps/s[3]",
                             "127 Steps/s[4]",
                             "89 Steps/s[5]",
                             "63 Steps/s[6]",
                             "45 Steps/s[7]",
                             "32 Steps/s[8]",
                             "22 Steps/s[9]",
                             "16 Steps/s[10]",
                             "11.2 Steps/s[11]",
                             "7.9 Steps/s[12]",
                             "5.6 Steps/s[13]",
                             "4.0 Steps/s[14]",
                             "2.8 Steps/s[15]"};
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(FadeTimeText(i), QString::fromLatin1(times[i])) << i;
        EXPECT_EQ(FadeRateText(i), QString::fromLatin1(rates[i])) << i;
        EXPECT_STREQ(FadeTimeLabels[static_cast<size_t>(i)], times[i]);
        EXPECT_STREQ(FadeRateLabels[static_cast<size_t>(i)], rates[i]);
    }
    // A code outside the table (a record as a gateway sent it) is shown without a lookup.
    EXPECT_EQ(FadeTimeText(16), QStringLiteral("[16]"));
    EXPECT_EQ(FadeTimeText(200), QStringLiteral("[200]"));
    EXPECT_EQ(FadeRateText(255), QStringLiteral("[255]"));
    EXPECT_EQ(FadeRateText(-1), QStringLiteral("[-1]"));
}

TEST(DaliValues, FastFadeTexts)
{
    // Code 0, then groups of four codes sharing each 100 ms step, 28 entries in all.
    const int ms[28] = {0,   100, 100, 100, 100, 100, 200, 200, 200, 200, 300, 300, 300, 300,
                        400, 400, 400, 400, 500, 500, 500, 500, 600, 600, 600, 600, 700, 700};
    for (int i = 0; i < 28; ++i)
        EXPECT_EQ(FastFadeMs[static_cast<size_t>(i)], ms[i]) << i;
    // Code 0 has its own text, with a space before the bracket.
    EXPECT_EQ(FastFadeText(0), QStringLiteral("<25ms [0]"));
    EXPECT_EQ(FastFadeText(1), QStringLiteral("100 ms[1]"));
    EXPECT_EQ(FastFadeText(6), QStringLiteral("200 ms[6]"));
    EXPECT_EQ(FastFadeText(27), QStringLiteral("700 ms[27]"));
    EXPECT_EQ(FastFadeText(28), QStringLiteral("[28]"));
}

TEST(DaliValues, ExtendedFadeListsAndText)
{
    ASSERT_EQ(ExtendedFadeBaseLabels.size(), 16u);
    for (size_t i = 0; i < 16; ++i)
        EXPECT_EQ(QString::fromLatin1(ExtendedFadeBaseLabels[i]), QString::number(i + 1));
    const QStringList multipliers = {"-", "100ms", "1s", "10s", "1min"};
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(QString::fromLatin1(ExtendedFadeMultiplierLabels[i]), multipliers[static_cast<qsizetype>(i)]);

    const struct {
        uint8_t value;
        const char* text;  // nullptr: the text is left as it was
    } cases[] = {
        {0x00, "fast"},  {0x0F, "fast"},  {0x25, "6.0s"},   {0x10, "0.1s"}, {0x1F, "1.6s"},
        {0x20, "1.0s"},  {0x30, "10.0s"}, {0x3F, "160.0s"}, {0x40, "1"},    {0x4F, "16"},
        {0x50, nullptr}, {0x7F, nullptr}, {0x85, "fast"},  // bit 7 is not part of the multiplier
    };
    for (const auto& c : cases) {
        const auto text = ExtendedFadeText(c.value);
        if (c.text == nullptr)
            EXPECT_FALSE(text.has_value()) << int(c.value);
        else
            EXPECT_EQ(text.value_or(QStringLiteral("?")), QString::fromLatin1(c.text)) << int(c.value);
    }
}

TEST(DaliValues, TransferStatusBytes)
{
    // Byte 0x21: the low nibble is kind 1 and bit 0x20 marks busy.
    const TransferStatus busy = DecodeTransferStatus(105, 0x21);
    EXPECT_EQ(busy.target, 105);
    EXPECT_EQ(busy.kind, 1);
    EXPECT_TRUE(busy.busy);
    EXPECT_FALSE(busy.failed);
    EXPECT_EQ(busy.stateText(), QStringLiteral("Busy"));
    EXPECT_EQ(busy.resultText(), Utf8("正常"));

    // Byte 0x12: kind 2 with failure bit 0x10 and no busy bit.
    const TransferStatus failed = DecodeTransferStatus(7, 0x12);
    EXPECT_EQ(failed.kind, 2);
    EXPECT_FALSE(failed.busy);
    EXPECT_EQ(failed.stateText(), QStringLiteral("Idle"));
    EXPECT_EQ(failed.resultText(), Utf8("错误"));

    // 3 | 0x10 | 0x20 = 0x33.
    EXPECT_EQ(TransferStatusByte1(3, true, true), 0x33);
    // The kind goes in the high byte and the target in the low byte: 4 and 105 = 0x69 give 0x0469.
    EXPECT_EQ(TransferRequest(105, TransferKind::SaveBackup), 0x0469);
}

TEST(DaliValues, GatewayStatusWord)
{
    // The low byte is the device count, 5; the high byte 0x13 sets the busy, error and scanning
    // flags. Encoding gives the same word back.
    const GatewayLineStatus s = DecodeGatewayStatus(0x1305);
    EXPECT_EQ(s.devicesFound, 5);
    EXPECT_TRUE(s.busBusy);
    EXPECT_TRUE(s.busError);
    EXPECT_FALSE(s.tooManyDevices);
    EXPECT_FALSE(s.assignmentTimeout);
    EXPECT_TRUE(s.scanning);
    EXPECT_EQ(s.busText(), Utf8("忙"));
    EXPECT_EQ(s.scanText(), Utf8("扫描中"));
    EXPECT_EQ(GatewayLineStatus::errorText(s.busError), Utf8("错误"));
    EXPECT_EQ(EncodeGatewayStatus(s), 0x1305);

    // Low byte 0x40 gives 64 devices; high byte 0x0C sets only the too-many and timeout flags.
    const GatewayLineStatus idle = DecodeGatewayStatus(0x0C40);
    EXPECT_EQ(idle.devicesFound, 64);
    EXPECT_EQ(idle.busText(), Utf8("空闲"));
    EXPECT_EQ(idle.scanText(), Utf8("扫描完成"));
    EXPECT_TRUE(idle.tooManyDevices);
    EXPECT_TRUE(idle.assignmentTimeout);
    EXPECT_EQ(EncodeGatewayStatus(idle), 0x0C40);
}

TEST(DaliValues, QueryStatusCaptions)
{
    // Index i labels bit i + 1.
    EXPECT_EQ(Utf8(QueryStatusBitLabels[0]), Utf8("bit1:灯故障"));
    EXPECT_EQ(Utf8(QueryStatusBitLabels[5]), Utf8("bit6:地址丢失"));
}

TEST(DaliValues, TypedBytes)
{
    const struct {
        const char* text;
        int max;
        int expected;  // -1: refused, the box shows its value again
    } cases[] = {
        {"5", 255, 5},    {"255", 255, 255}, {"256", 255, -1}, {"012", 255, 0},  {"007", 254, 0},
        {"00", 255, 0},   {"0", 255, 0},     {"", 254, 0},     {"300", 254, -1}, {"254", 254, 254},
        {"255", 254, -1}, {"-1", 255, -1},   {"abc", 255, -1}, {"12", 254, 12},  {"1x", 255, -1},
    };
    for (const auto& c : cases) {
        const auto value = ParseTypedByte(QString::fromLatin1(c.text), c.max);
        EXPECT_EQ(value.value_or(-1), c.expected) << c.text;
        // The gateway's address and preset boxes take the same texts, but an empty box is no value there.
        const auto strict = ParseTypedByte(QString::fromLatin1(c.text), c.max, EmptyTypedByte::Refused);
        // Strict mode differs only on the empty text, which it refuses.
        EXPECT_EQ(strict.value_or(-1), c.text[0] == 0 ? -1 : c.expected) << c.text;
    }
}
