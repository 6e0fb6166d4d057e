/*
 * Checks the dimming-profile rules on a DriverParamBlock against the one DriverModel that Model040
 * builds. The rules covered are the fixed logarithmic lookup table, choosing a profile row and
 * syncing its presets, committing typed or shown text, spin steps, parsing and scrolling the
 * operating current, the checks made before a configuration is accepted, and the curves drawn from
 * a block. The block is the state every call shares: CurveSel decides which ranges and presets
 * apply, and the minimum output and the dim-to-off bit are packed together in DimField. That is
 * why each test sets CurveSel before it commits values that depend on it.
 */
#include "core/prog4w/DimmingProfile.h"
#include "core/prog4w/LogCurveTable.h"

#include <gtest/gtest.h>

namespace {

// The current range is 350 to 1050 mA and the minimum-output limits are 1 % to 10 %. Every clamp
// and message expected below follows from these numbers.
DriverModel Model040()
{
    DriverModel m;
    m.PowerID = 1;
    m.ModelName = QStringLiteral("KV-040W-4W");
    m.MinOutputCurrent = 350;
    m.MaxOutputCurrent = 1050;
    m.MinPercentMinLimit = 1.0f;
    m.MinPercentMaxLimit = 10.0f;
    return m;
}

TEST(LogCurveTable, MeetsItsFixedPointsAndNeverFalls)
{
    const auto& t = LogCurveTable();
    // Spot values across the table. Entry 511 lies past 400, where the curve has already reached
    // its full value of 40000.
    const std::pair<int, int> rows[] = {{0, 0},       {1, 120},     {25, 169},    {50, 241},    {100, 491},
                                        {128, 732},   {150, 1001},  {200, 2040},  {250, 4156},  {256, 4535},
                                        {300, 8820},  {350, 18783}, {375, 27410}, {380, 29563}, {399, 39400},
                                        {400, 40000}, {511, 40000}};
    for (auto [i, v] : rows)
        EXPECT_EQ(t[static_cast<size_t>(i)], v) << "entry " << i;
    // The table never falls: each entry is at least the one before it.
    for (size_t i = 1; i < t.size(); ++i)
        EXPECT_LE(t[i - 1], t[i]) << "entry " << i;
    // From index 400 to the end every entry is kLogCurveFull, so any index past 399 reads the full
    // value.
    for (size_t i = 400; i < t.size(); ++i)
        EXPECT_EQ(t[i], kLogCurveFull);
    // Growth per step between the fixed points: about 1.43 % below 250, about 1.52 % above.
    for (size_t i = 2; i < 250; ++i) {
        // The loop starts at 2 because entry 0 is 0, and a ratio over it would divide by zero.
        const double g = double(t[i]) / t[i - 1];
        EXPECT_GT(g, 1.0) << i;
        EXPECT_LT(g, 1.03) << i;
    }
    // Neither band checks the steps into 250 or 399. Above 250 each step must grow by more than
    // 0.5 %, while below 250 it only has to grow at all.
    for (size_t i = 251; i < 399; ++i) {
        const double g = double(t[i]) / t[i - 1];
        EXPECT_GT(g, 1.005) << i;
        EXPECT_LT(g, 1.03) << i;
    }
}

// Rows 0 to 4 of the list are profiles and row 5 is the "-" entry.
TEST(DimmingProfile, ProfileListRows)
{
    const DriverModel m = Model040();
    DriverParamBlock b;
    b.CurveSel = 4;
    b.MaxDimmerThreshold = 850;
    b.MinDimmerThreshold = 130;
    // Row 5 is picked while the block is already user-defined (CurveSel 4), so the typed
    // thresholds stay as they are.
    SelectProfileRow(b, 5, m);  // "-" while user defined: nothing changes
    EXPECT_EQ(b.CurveSel, 4);
    EXPECT_EQ(b.MaxDimmerThreshold, 850);
    // Picking the user-defined row again keeps the typed 130 and loads no defaults.
    SelectProfileRow(b, 4, m);
    EXPECT_EQ(b.MinDimmerThreshold, 130);

    // Profile 1 loads its own values: maximum 870, dim to off cleared, and a minimum output of 10
    // tenths of a percent, that is 1.0 %.
    SelectProfileRow(b, 1, m);
    EXPECT_EQ(b.CurveSel, 1);
    EXPECT_EQ(b.MaxDimmerThreshold, 870);
    EXPECT_FALSE(DimToOff(b.DimField));
    EXPECT_EQ(MinOutputPercent(b.DimField), 10u);

    SelectProfileRow(b, 5, m);  // "-" from profile 1: the user-defined starting values
    EXPECT_EQ(b.CurveSel, 4);
    EXPECT_EQ(b.MaxDimmerThreshold, 800);
    EXPECT_EQ(b.MinDimmerThreshold, 100);
    EXPECT_TRUE(DimToOff(b.DimField));
    EXPECT_EQ(b.DriverOnThreshold, 80);
    EXPECT_EQ(b.DriverOffThreshold, 70);
}

TEST(DimmingProfile, PresetsFollowTheProfile)
{
    const DriverModel m = Model040();
    ProfilePresets presets = DefaultProfilePresets();
    DriverParamBlock b;
    b.CurveSel = 4;
    b.MaxDimmerThreshold = 812;
    // With the user-defined profile selected, the sync runs from the block into the presets, so
    // the typed 812 is stored in preset 4.
    SyncProfilePresets(presets, b, m);
    EXPECT_EQ(presets[4].MaxDimmerThreshold, 812);
    b.CurveSel = 2;
    b.MaxDimmerThreshold = 888;
    // With profile 2 the sync runs the other way and overwrites the typed 888 with the preset's
    // 870, 1.0 % and dim to off.
    SyncProfilePresets(presets, b, m);
    EXPECT_EQ(b.MaxDimmerThreshold, 870);  // profiles 0..3 take their preset
    EXPECT_EQ(MinOutputPercent(b.DimField), 10u);
    EXPECT_TRUE(DimToOff(b.DimField));
    // CurveSel 7 lies past the last preset index 4.
    b.CurveSel = 7;
    b.MaxDimmerThreshold = 888;
    SyncProfilePresets(presets, b, m);  // no preset: left alone
    EXPECT_EQ(b.MaxDimmerThreshold, 888);
}

TEST(DimmingProfile, TypedValues)
{
    const DriverModel m = Model040();
    // Each row types one text into one field of a fresh user-defined block. Voltages are stored in
    // hundredths of a volt and percents in tenths, and each value is then clamped into its range.
    // So "9.20V" gives 920 and then the 890 maximum, "1" rises to the 800 minimum, "1.234" drops
    // its third decimal to 123, and a 20-digit number is clamped to 890 rather than refused. Only
    // malformed texts are refused.
    struct Case {
        ProfileField field;
        const char* text;
        bool accepted;
        int expected;
    } cases[] = {
        {ProfileField::MaxThreshold, "8.5", true, 850},
        {ProfileField::MaxThreshold, "9.20V", true, 890},
        {ProfileField::MaxThreshold, "1", true, 800},
        {ProfileField::MaxThreshold, "8.5.1", false, 0},
        {ProfileField::MaxThreshold, "-8", false, 0},
        {ProfileField::MaxThreshold, "", false, 0},
        {ProfileField::MaxThreshold, "99999999999999999999", true, 890},
        {ProfileField::MinThreshold, "1.234", true, 123},
        {ProfileField::MinThreshold, "0.5", true, 100},
        {ProfileField::MinOutput, "5.5%", true, 55},
        {ProfileField::MinOutput, "20.0", true, 100},
        {ProfileField::MinOutput, "0.2", true, 10},
        {ProfileField::MinOutput, "a", false, 0},
    };
    for (const Case& c : cases) {
        DriverParamBlock b;
        b.CurveSel = 4;
        const bool ok = CommitProfileText(b, c.field, QString::fromLatin1(c.text), m);
        EXPECT_EQ(ok, c.accepted) << c.text;
        if (!ok)
            continue;
        // The minimum output is read out of the packed DimField, the two thresholds straight from
        // their fields.
        const int v = c.field == ProfileField::MaxThreshold   ? b.MaxDimmerThreshold
                      : c.field == ProfileField::MinThreshold ? b.MinDimmerThreshold
                                                              : int(MinOutputPercent(b.DimField));
        EXPECT_EQ(v, c.expected) << c.text;
    }
    // IsCompleteVoltageText accepts "9.20" but not "8.5" or "10.00". The percent check refuses a
    // text that ends in a point.
    EXPECT_TRUE(IsCompleteVoltageText(QStringLiteral("9.20")));
    EXPECT_FALSE(IsCompleteVoltageText(QStringLiteral("8.5")));
    EXPECT_FALSE(IsCompleteVoltageText(QStringLiteral("10.00")));
    EXPECT_TRUE(IsCompletePercentText(QStringLiteral("12.5")));
    EXPECT_FALSE(IsCompletePercentText(QStringLiteral("12.")));

    DriverParamBlock b;
    b.DriverOnThreshold = 80;
    b.DriverOffThreshold = 70;
    // With On set to 50, the Off of 70 would lie above On, so Off is pulled down to 50 as well.
    ASSERT_TRUE(CommitProfileText(b, ProfileField::OnThreshold, QStringLiteral("0.50V"), m));
    EXPECT_EQ(b.DriverOnThreshold, 50);
    EXPECT_EQ(b.DriverOffThreshold, 50);  // Off never above On
    // Raising Off to 90, above On, moves On up with it. Whichever field is committed, Off ends at
    // or below On.
    ASSERT_TRUE(CommitProfileText(b, ProfileField::OffThreshold, QStringLiteral("0.90"), m));
    EXPECT_EQ(b.DriverOnThreshold, 90);
}

TEST(DimmingProfile, ShownValuesEndInTheirRanges)
{
    const DriverModel m = Model040();
    struct Case {
        uint16_t max, min, minOutput, on, off;
        uint16_t wantMax, wantMin, wantMinOutput, wantOn, wantOff;
    } cases[] = {
        {870, 120, 10, 80, 70, 870, 120, 10, 80, 70},     // in range: unchanged
        {900, 90, 5, 150, 120, 890, 100, 10, 100, 100},   // every value above or below its range
        {1000, 2000, 500, 10, 5, 890, 150, 100, 20, 20},  // texts like "10.00V" are committed too
        {850, 110, 101, 60, 90, 850, 110, 100, 60, 60},   // On comes first: Off is lowered to it
    };
    // The clamps can be read off the rows: the maximum threshold falls to 890, the minimum
    // threshold is held to 100..150, the minimum output to 10..100 tenths, and On and Off to
    // 20..100. In the last row On is committed first, and then Off is lowered from 90 to 60.
    for (const Case& c : cases) {
        DriverParamBlock b;
        b.CurveSel = 4;
        b.MaxDimmerThreshold = c.max;
        b.MinDimmerThreshold = c.min;
        // Both setters take a DimField and return the changed one, so they are chained starting
        // from 0.
        b.DimField = WithDimToOff(WithMinOutputPercent(0, c.minOutput), true);
        b.DriverOnThreshold = c.on;
        b.DriverOffThreshold = c.off;
        CommitShownProfileValues(b, m);
        EXPECT_EQ(b.MaxDimmerThreshold, c.wantMax) << c.max;
        EXPECT_EQ(b.MinDimmerThreshold, c.wantMin) << c.min;
        EXPECT_EQ(MinOutputPercent(b.DimField), c.wantMinOutput) << c.minOutput;
        // Clamping the minimum output leaves the dim-to-off bit beside it in DimField set.
        EXPECT_TRUE(DimToOff(b.DimField));
        EXPECT_EQ(b.DriverOnThreshold, c.wantOn) << c.on;
        EXPECT_EQ(b.DriverOffThreshold, c.wantOff) << c.off;
    }
}

TEST(DimmingProfile, SpinSteps)
{
    const DriverModel m = Model040();
    DriverParamBlock b;
    b.MaxDimmerThreshold = 890;
    // Here false steps up and true steps down by one unit. At the 890 maximum an up step changes
    // nothing.
    StepProfileField(b, ProfileField::MaxThreshold, false, m);
    EXPECT_EQ(b.MaxDimmerThreshold, 890);
    StepProfileField(b, ProfileField::MaxThreshold, true, m);
    EXPECT_EQ(b.MaxDimmerThreshold, 889);
    b.DimField = WithMinOutputPercent(0, 3);
    StepProfileField(b, ProfileField::MinOutput, false, m);  // below the range: jumps to its low end
    EXPECT_EQ(MinOutputPercent(b.DimField), 10u);
    // A down step at the low end, 10, stays at 10.
    StepProfileField(b, ProfileField::MinOutput, true, m);
    EXPECT_EQ(MinOutputPercent(b.DimField), 10u);
    b.DriverOnThreshold = 70;
    b.DriverOffThreshold = 70;
    // Lowering On to 69 takes Off along, so Off never ends above On.
    StepProfileField(b, ProfileField::OnThreshold, true, m);
    EXPECT_EQ(b.DriverOnThreshold, 69);
    EXPECT_EQ(b.DriverOffThreshold, 69);
    StepProfileField(b, ProfileField::OffThreshold, false, m);  // equal: both rise
    EXPECT_EQ(b.DriverOnThreshold, 70);
    EXPECT_EQ(b.DriverOffThreshold, 70);
}

TEST(DimmingProfile, OperatingCurrent)
{
    const DriverModel m = Model040();
    struct Case {
        const char* text;
        CurrentTextStatus status;
        const char* message;
    } cases[] = {
        {" 700mA ", CurrentTextStatus::Ok, ""},
        {"", CurrentTextStatus::Empty, "Please enter a current value"},
        {"mA", CurrentTextStatus::Empty, "Please enter a current value"},
        {"7x0", CurrentTextStatus::Invalid, "Invalid current value: \"7x0\""},
        {"99999999999", CurrentTextStatus::Invalid, "Invalid current value: \"99999999999\""},
        {"3000mA", CurrentTextStatus::AboveMaximum, "Current value exceeds range (Maximum: 1050 mA)"},
        {"100", CurrentTextStatus::BelowMinimum, "Current value is below range (Minimum: 350 mA)"},
    };
    for (const Case& c : cases) {
        const auto r = ParseCurrentText(QString::fromLatin1(c.text), m);
        EXPECT_EQ(r.status, c.status) << c.text;
        EXPECT_EQ(CurrentTextMessage(r, QString::fromLatin1(c.text), m), QString::fromLatin1(c.message)) << c.text;
    }
    // Scrolling keeps the value inside 350..1050. A start outside the range ends at its nearest
    // end, and a step past either end stops on it. Position returns the dragged value 777
    // unchanged.
    EXPECT_EQ(ScrollCurrent(CurrentScroll::LineLeft, 2000, 350, 1050, 0), 1050);
    EXPECT_EQ(ScrollCurrent(CurrentScroll::LineLeft, 350, 350, 1050, 0), 350);
    EXPECT_EQ(ScrollCurrent(CurrentScroll::LineRight, 100, 350, 1050, 0), 350);
    EXPECT_EQ(ScrollCurrent(CurrentScroll::PageLeft, 355, 350, 1050, 0), 350);
    EXPECT_EQ(ScrollCurrent(CurrentScroll::PageRight, 1045, 350, 1050, 0), 1050);
    EXPECT_EQ(ScrollCurrent(CurrentScroll::Position, 500, 350, 1050, 777), 777);
    // Outside the model's range the text keeps the value and adds a marker naming the side it lies
    // on.
    EXPECT_EQ(FormatCurrentWithLimit(2000, m), QStringLiteral("2000mA(OverLimit)"));
    EXPECT_EQ(FormatCurrentWithLimit(200, m), QStringLiteral("200mA(UnderLimit)"));
}

TEST(DimmingProfile, AConfigurationIsRefusedForACurrentOutsideTheRangeOrAnUndefinedProfile)
{
    const DriverModel m = Model040();
    const struct {
        uint16_t first, second;
        const char* problem;
    } cases[] = {
        {350, 350, ""},
        {1050, 1050, ""},
        {1500, 1500, "Current value exceeds range (Maximum: 1050 mA)"},
        {349, 349, "Current value is below range (Minimum: 350 mA)"},
        {700, 1051, "Current value exceeds range (Maximum: 1050 mA)"},  // either current counts
        {0, 700, "Current value is below range (Minimum: 350 mA)"},
    };
    // Both ends, 350 and 1050, pass. If either of the two output currents lies outside them, the
    // matching message is returned, and 0 counts as below the minimum.
    for (const auto& c : cases) {
        DriverParamBlock b;
        b.OutputCurrent = {c.first, c.second};
        EXPECT_EQ(CurrentRangeProblem(b, m), QString::fromLatin1(c.problem)) << c.first << "/" << c.second;
    }
    DriverParamBlock b;
    // Only CurveSel 0 to 4 count as a defined profile; 5 to 7 do not.
    for (uint16_t curve = 0; curve < 8; ++curve) {
        b.CurveSel = curve;
        EXPECT_EQ(HasDefinedProfile(b), curve <= 4) << curve;
    }
    EXPECT_TRUE(ChooseProfileMessage().contains(QStringLiteral("choose a profile")));
}

TEST(DimmingProfile, MinOutputWarning)
{
    const DriverModel m = Model040();
    DriverParamBlock b;
    b.CurveSel = 1;
    b.DimField = WithMinOutputPercent(0, 10);
    // The allowed minimum output depends on the profile. 5.0 % is over the limit for profile 1 but
    // fine for the user-defined profile 4, where 0.5 % is under it. The value is shown from tenths
    // with one decimal.
    EXPECT_TRUE(MinOutputWarning(b, m).isEmpty());
    b.DimField = WithMinOutputPercent(0, 50);
    EXPECT_EQ(MinOutputWarning(b, m), QStringLiteral("::MinOutputPercent=5.0%(OverLimit)"));
    b.CurveSel = 4;
    EXPECT_TRUE(MinOutputWarning(b, m).isEmpty());
    b.DimField = WithMinOutputPercent(0, 5);
    EXPECT_EQ(MinOutputWarning(b, m), QStringLiteral("::MinOutputPercent=0.5%(UnderLimit)"));
}

TEST(DimmingProfile, Curves)
{
    DriverParamBlock b;
    b.MaxDimmerThreshold = 870;
    b.MinDimmerThreshold = 120;
    b.DriverOnThreshold = 80;
    b.DriverOffThreshold = 70;
    b.DimField = WithDimToOff(WithMinOutputPercent(0, 10), true);

    // Index i stands for the input value i in hundredths of a volt, so the output is 0 below On
    // (80) and 1.0 % from 80. Between the thresholds 120 and 870 it rises linearly from 1 to 100,
    // so index 495 gives 1 + 375 × 99 / 750 = 50.5.
    b.CurveSel = 0;
    DimmingCurve c = ComputeDimmingCurve(b);
    ASSERT_EQ(c.up.size(), 1000u);
    EXPECT_EQ(c.up[79].y(), 0.0);
    EXPECT_EQ(c.up[80].y(), 1.0);
    EXPECT_NEAR(c.up[495].y(), 1.0 + (495 - 120) * 99.0 / 750, 1e-9);
    EXPECT_EQ(c.up[999].y(), 100.0);
    ASSERT_EQ(c.down.size(), 81u);  // up to and including On
    // The falling curve switches off below Off (70) rather than On (80), so between 70 and 80 the
    // output depends on the direction of travel.
    EXPECT_EQ(c.down[69].y(), 0.0);
    EXPECT_EQ(c.down[70].y(), 1.0);

    b.CurveSel = 3;  // logarithmic without dim to off, whatever bit 0 says
    c = ComputeDimmingCurve(b);
    ASSERT_EQ(c.up.size(), 512u);
    EXPECT_TRUE(c.down.empty());
    EXPECT_EQ(c.up[0].y(), 1.0);  // no zero section at low input
    // The 512 points span 0 to 10 on x, one per table entry, and y is the table value divided by
    // 400, so the full 40000 maps to 100. Entry 300 gives 8820 / 400 = 22.05.
    EXPECT_NEAR(c.up[300].x(), 300 * 10.0 / 512, 1e-12);
    EXPECT_NEAR(c.up[300].y(), 8820 / 400.0, 1e-9);
    EXPECT_EQ(c.up[511].y(), 100.0);

    b.CurveSel = 7;  // drawn like the user-defined profile
    // With dim to off cleared, no falling curve is drawn for this shape either.
    b.DimField = WithDimToOff(b.DimField, false);
    c = ComputeDimmingCurve(b);
    EXPECT_EQ(c.up.size(), 1000u);
    EXPECT_TRUE(c.down.empty());
}

}  // namespace
