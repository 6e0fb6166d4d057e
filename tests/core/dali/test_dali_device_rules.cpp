#include "core/dali/DaliDeviceRules.h"
#include "core/dali/DaliRecords.h"
#include "core/dali/DaliStepping.h"
#include "core/dali/DaliValues.h"

#include <gtest/gtest.h>

using namespace Dali;

namespace {
QString Utf8(const char* s) { return QString::fromUtf8(s); }
constexpr ScrollCode LL = ScrollCode::LineLeft, LR = ScrollCode::LineRight, PL = ScrollCode::PageLeft,
                     PR = ScrollCode::PageRight, LE = ScrollCode::LeftEnd, RE = ScrollCode::RightEnd,
                     TH = ScrollCode::Thumb, ES = ScrollCode::EndScroll;
}  // namespace

TEST(DaliStepping, LevelSliders)
{
    const struct {
        int p;
        ScrollCode code;
        int reported;
        int level, minimum, maximum, bound;  // with minimum 20, maximum 200 where they count
    } cases[] = {
        {0, LL, 0, 0, 1, 20, 0},          {5, LL, 0, 4, 4, 20, 0},          {253, LR, 0, 254, 200, 254, 200},
        {254, LR, 0, 254, 200, 254, 200}, {9, PL, 0, 0, 1, 20, 0},          {10, PL, 0, 0, 1, 20, 0},
        {25, PL, 0, 15, 15, 20, 0},       {250, PR, 0, 254, 200, 254, 200}, {100, LE, 0, 0, 1, 20, 0},
        {100, RE, 0, 254, 200, 254, 200}, {100, TH, 37, 37, 37, 37, 37},    {100, ES, 37, 100, 100, 100, 100},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StepLevel(c.p, c.code, c.reported), c.level) << c.p << " " << static_cast<int>(c.code);
        EXPECT_EQ(StepMinimumLevel(c.p, c.code, c.reported, 200), c.minimum) << c.p << " " << static_cast<int>(c.code);
        EXPECT_EQ(StepMaximumLevel(c.p, c.code, c.reported, 20), c.maximum) << c.p << " " << static_cast<int>(c.code);
        EXPECT_EQ(StepBoundLevel(c.p, c.code, c.reported, 20, 200), c.bound) << c.p << " " << static_cast<int>(c.code);
    }
    // The maximum level's page left lands on 1 below 10; the minimum's right end follows the maximum.
    EXPECT_EQ(StepMaximumLevel(5, PL, 0, 1), 1);
    EXPECT_EQ(StepMinimumLevel(5, RE, 0, 120), 120);
    // A result of 255 or more on the minimum slider gives the maximum.
    EXPECT_EQ(StepMinimumLevel(254, LR, 0, 254), 254);
}

TEST(DaliStepping, FadeSliders)
{
    const struct {
        int p;
        ScrollCode code;
        int reported;
        int fadeTime, fadeRate, fastFade;
    } cases[] = {
        {0, LL, 0, 0, 1, 1},
        {1, LL, 0, 0, 1, 1},
        {15, LR, 0, 15, 15, 16},
        {27, LR, 0, 15, 15, 27},
        {2, PL, 0, 0, 1, 1},
        {3, PL, 0, 0, 1, 1},
        {4, PL, 0, 1, 1, 1},
        {7, PL, 0, 4, 4, 4},
        {14, PR, 0, 15, 15, 17},
        {26, PR, 0, 15, 15, 27},
        {8, LE, 0, 0, 1, 1},
        {8, RE, 0, 15, 15, 27},
        {8, TH, 11, 11, 11, 11},
        {8, ES, 11, 8, 8, 8},
        // Codes out of the tables, as a record may carry them: any move brings them back in range.
        {200, LL, 0, 15, 15, 27},
        {200, LR, 0, 15, 15, 27},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StepFadeTime(c.p, c.code, c.reported), c.fadeTime) << c.p << " " << static_cast<int>(c.code);
        EXPECT_EQ(StepFadeRate(c.p, c.code, c.reported), c.fadeRate) << c.p << " " << static_cast<int>(c.code);
        EXPECT_EQ(StepFastFade(c.p, c.code, c.reported), c.fastFade) << c.p << " " << static_cast<int>(c.code);
    }
}

TEST(DaliStepping, KelvinSliders)
{
    const struct {
        int p;
        ScrollCode code;
        int reported;
        int a, b;
        int expected;
    } cases[] = {
        {3000, LL, 0, 2000, 7000, 2900},
        {2000, LL, 0, 2000, 7000, 2000},
        {6950, LR, 0, 2000, 7000, 7000},
        {3000, PL, 0, 2000, 7000, 2500},
        {2300, PL, 0, 2000, 7000, 2000},
        {6800, PR, 0, 2000, 7000, 7000},
        {3000, LE, 0, 2000, 7000, 2000},
        {3000, RE, 0, 2000, 7000, 7000},
        {3000, TH, 4449, 2000, 7000, 4400},
        {3000, TH, 4450, 2000, 7000, 4500},
        {3000, ES, 0, 2000, 7000, 3000},
        // Limits in either order give the same range.
        {3000, LE, 0, 7000, 2000, 2000},
        {3000, RE, 0, 7000, 2000, 7000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StepKelvin(c.p, c.code, c.reported, c.a, c.b), c.expected) << c.p << " " << static_cast<int>(c.code);
}

TEST(DaliDeviceRules, ColourTemperatureRangeTakesExactLimitsAtItsEnds)
{
    // Coolest 153 mirek: rounded 6500 K, which converts back to 154.
    KelvinRange r = MakeKelvinRange(500, 153);
    EXPECT_EQ(r.warmK, 2000);
    EXPECT_EQ(r.coolK, 6500);
    EXPECT_EQ(MirekKelvin(6500), 154u);
    EXPECT_EQ(r.mirekAt(6500), 153);
    EXPECT_EQ(r.mirekAt(2000), 500);
    EXPECT_EQ(r.mirekAt(3000), 333);
    // A physical warmest of 454 mirek shows as 2200 K, which converts back to 455 (warmer than the device can go).
    r = MakeKelvinRange(454, 143);
    EXPECT_EQ(r.warmK, 2200);
    EXPECT_EQ(MirekKelvin(2200), 455u);
    EXPECT_EQ(r.mirekAt(2200), 454);
    // Inverted limits are put in order, each end with its own value.
    r = MakeKelvinRange(143, 500);
    EXPECT_EQ(r.warmK, 2000);
    EXPECT_EQ(r.warmMirek, 500);
    EXPECT_EQ(r.coolK, 7000);
    EXPECT_EQ(r.coolMirek, 143);
    // A limit of 0xFFFF (no value) is 0 K: ordered below the other.
    r = MakeKelvinRange(0xFFFF, 143);
    EXPECT_EQ(r.warmK, 0);
    EXPECT_EQ(r.coolK, 7000);
    EXPECT_EQ(r.mirekAt(0), 0xFFFF);
}

TEST(DaliDeviceRules, RangeDialogLimitsNeverCrossNorLeaveThePhysicalRange)
{
    // Physical 2000 K (500 mirek) .. 6500 K (153 mirek).
    const KelvinRange phys = MakeKelvinRange(500, 153);
    const struct {
        int p;
        ScrollCode code;
        int reported;
        int other;
        int warmest, coolest;
    } cases[] = {
        {3000, RE, 0, 4000, 4000, 6500},  // the warmest stops at the coolest's position
        {5000, LE, 0, 4000, 2000, 4000},  // the coolest stops at the warmest's position
        {3000, TH, 9000, 6000, 6000, 6500},
        {3000, LE, 0, 9000, 2000, 6500},  // another limit outside the range counts as the range's end
        {3000, LL, 0, 1000, 2000, 2900},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StepWarmestLimit(c.p, c.code, c.reported, phys, c.other), c.warmest) << c.p;
        EXPECT_EQ(StepCoolestLimit(c.p, c.code, c.reported, phys, c.other), c.coolest) << c.p;
    }
    // Exact values: the physical ends, and the other limit where the two meet.
    EXPECT_EQ(RangeLimitMirek(6500, phys, 4000, 250), 153);
    EXPECT_EQ(RangeLimitMirek(2000, phys, 4000, 250), 500);
    EXPECT_EQ(RangeLimitMirek(4000, phys, 4000, 251), 251);
    EXPECT_EQ(RangeLimitMirek(4000, phys, 5000, 200), 250);
    // A warmest of 499 mirek also shows 2000 K: the coolest moved onto it takes 499, not 500.
    EXPECT_EQ(RangeLimitMirek(2000, phys, 2000, 499), 499);
    // A value outside the physical range is not copied.
    EXPECT_EQ(RangeLimitMirek(2000, phys, 2000, 520), 500);
}

TEST(DaliDeviceRules, ColourTemperatureText)
{
    EXPECT_EQ(ColourTemperatureText(kColourTypeTc, 370), QStringLiteral("2700 K"));
    EXPECT_EQ(ColourTemperatureText(kColourTypeTc, kNoMirek), QStringLiteral("MASK"));
    EXPECT_EQ(ColourTemperatureText(kColourTypeNone, 370), QStringLiteral("MASK"));
    EXPECT_EQ(ColourTemperatureText(kColourTypeRgbwaf, 370), QStringLiteral("MASK"));
}

TEST(DaliDeviceRules, ThresholdSets)
{
    Dt7Record r = DefaultDt7Record(6);
    EXPECT_EQ(ThresholdSetOf(r), ThresholdSet::One);
    EXPECT_TRUE(ThresholdsSettable(r));
    SelectThresholdSet(r, ThresholdSet::Two);
    EXPECT_EQ(r[33], 1);
    EXPECT_EQ(r[34], 0);
    EXPECT_EQ(r[32], 255);
    EXPECT_EQ(r[35], 255);
    EXPECT_EQ(ThresholdSetOf(r), ThresholdSet::Two);
    // Back to set one: its thresholds were cleared, so they start again at 1 and 0.
    SelectThresholdSet(r, ThresholdSet::One);
    EXPECT_EQ(r[32], 1);
    EXPECT_EQ(r[35], 0);
    EXPECT_EQ(r[33], 255);
    EXPECT_EQ(r[34], 255);
    // Values of the chosen set are kept when it holds any.
    r[32] = 40;
    r[35] = 255;
    SelectThresholdSet(r, ThresholdSet::One);
    EXPECT_EQ(r[32], 40);
    EXPECT_EQ(r[35], 255);
    r[37] = 0xF7;
    EXPECT_FALSE(ThresholdsSettable(r));
}

TEST(DaliDeviceRules, SwitchActionTexts)
{
    const struct {
        uint8_t status;
        const char* text;
    } cases[] = {{0x00, "上行开通"}, {0x04, "上行关闭"}, {0x08, "下行开通"}, {0x0C, "下行关闭"}, {0xF3, "上行开通"}};
    for (const auto& c : cases)
        EXPECT_EQ(SwitchActionText(c.status), Utf8(c.text)) << int(c.status);
}

TEST(DaliDeviceRules, RgbwafTexts)
{
    Dt8RgbwafRecord r = DefaultDt8RgbwafRecord();
    std::span<const uint8_t> entry(r.data() + RgbwafField::PowerOn, kRgbwafEntryBytes);
    EXPECT_EQ(RgbwafText(entry, 6), QStringLiteral("R:254,G:254,B:254,W:254,A:254,F:254"));
    EXPECT_EQ(RgbwafText(entry, 3), QStringLiteral("R:254,G:254,B:254"));
    EXPECT_FALSE(RgbwafText(entry, 0));
    // A count beyond six channels reads six.
    EXPECT_EQ(RgbwafText(entry, 9), RgbwafText(entry, 6));
    EXPECT_EQ(RgbwafChannelCount(9), 6);
    EXPECT_EQ(RgbwafChannelCount(3), 3);
    r[RgbwafField::PowerOn + 1] = 255;
    EXPECT_EQ(RgbwafText(entry, 2), QStringLiteral("R:254,G:Mask"));
    r[RgbwafField::PowerOn + kEntryColourType] = kColourTypeNone;
    EXPECT_EQ(RgbwafText(entry, 0), QStringLiteral("MASK"));

    // Empty: no level and no colour type, or none of the counted colours set.
    EXPECT_FALSE(RgbwafEntryEmpty(entry, 6));
    r[RgbwafField::PowerOn + kEntryLevel] = 255;
    EXPECT_TRUE(RgbwafEntryEmpty(entry, 6));
    r[RgbwafField::PowerOn + kEntryColourType] = kColourTypeRgbwaf;
    EXPECT_FALSE(RgbwafEntryEmpty(entry, 6));
    for (int i = 0; i < 3; ++i)
        r[static_cast<size_t>(RgbwafField::PowerOn + i)] = 255;
    EXPECT_TRUE(RgbwafEntryEmpty(entry, 3));
    EXPECT_FALSE(RgbwafEntryEmpty(entry, 4));
}

TEST(DaliDeviceRules, RgbwafAssignmentAndControl)
{
    Dt8RgbwafRecord r = DefaultDt8RgbwafRecord();
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(ChannelAssignment(r, i), i + 1);
    SetChannelAssignment(r, 5, 0);
    SetChannelAssignment(r, 0, 4);
    EXPECT_EQ(ChannelAssignment(r, 5), 0);
    EXPECT_EQ(ChannelAssignment(r, 0), 4);
    EXPECT_EQ(ChannelAssignment(r, 1), 2);
    EXPECT_EQ(r[158], 0x24);
    EXPECT_EQ(r[160], 0x05);

    EXPECT_EQ(ControlType(0x3F), 0);
    EXPECT_EQ(WithControlType(0x3F, 1), 0x7F);
    EXPECT_EQ(WithControlType(0xFF, 0), 0x3F);
    EXPECT_EQ(WithControlType(0x05, 2), 0x85);
    EXPECT_EQ(WiringCaptions(0)->at(5), QStringLiteral("通道5"));
    EXPECT_EQ(WiringCaptions(2)->at(4), QStringLiteral("琥珀色"));
    EXPECT_FALSE(WiringCaptions(3));
    EXPECT_EQ(AssignmentEntries().size(), 7);

    EXPECT_EQ(PickerLevel(255), 254);
    EXPECT_EQ(PickerLevel(0), 0);
    EXPECT_EQ(PickerLevel(128), 127);
}
