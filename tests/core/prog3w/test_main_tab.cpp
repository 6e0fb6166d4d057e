/*
 * Tests the 3-wire main tab rules against the shipped catalogue: preset loading and the profile
 * view, classification and application of typed thresholds and minimum output, spinning and
 * clamping of thresholds and current, and the dimming curves drawn for each profile. Thresholds
 * are hundredths of a volt, minimum output is tenths of a percent held inside DimField, and
 * current is milliamps. Cases rebuild the block from defaults, or check byte for byte that a
 * refused entry left it unchanged. Models 1000 and 1004 supply the per-model ranges the rules
 * clamp to.
 */
#include "Shipped3w.h"
#include "core/prog3w/MainTabRules.h"
#include "core/prog3w/WorkingConfig.h"
#include "core/prog4w/LogCurveTable.h"

#include <gtest/gtest.h>

TEST_F(Shipped3w, MainPresetsAndProfileView)
{
    const DriverModel m = model(1004);  // minimum output 5.0 .. 10.0 %
    DriverParamBlock b = defaults(1004);
    ProfilePresets presets = MainTabPresets();
    // Before loading, preset 0 has a minimum output of 0.1%; LoadMainPresets lifts presets 0..3 to
    // the model's 5.0% floor but leaves the user-defined preset 4 alone.
    EXPECT_EQ(MinOutputPercent(presets[0].DimField), 1u);
    LoadMainPresets(presets, b, m);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(MinOutputPercent(presets[static_cast<size_t>(i)].DimField), 50u);
    EXPECT_EQ(MinOutputPercent(presets[4].DimField), 1u);

    // Profiles 0..3 show their preset; the record keeps its own values.
    b.CurveSel = 1;
    b.MaxDimmerThreshold = 850;
    const DriverParamBlock before = b;
    // Profile 1 shows its preset's 8.70 V even though the record holds 850, and computing the view
    // leaves the record byte-identical.
    MainProfileView v = ComputeMainProfileView(presets, b, m);
    EXPECT_EQ(v.listRow, 1);
    EXPECT_FALSE(v.userDefined);
    EXPECT_EQ(v.maxText, QStringLiteral("8.70V"));
    EXPECT_EQ(v.minText, QStringLiteral("1.20V"));
    EXPECT_EQ(v.minOutputText, QStringLiteral("5.0%"));
    EXPECT_FALSE(v.dimToOff);
    EXPECT_FALSE(v.showOnThreshold);
    EXPECT_EQ(b.toBytes(), before.toBytes());

    // Profile 4 shows the record's values and keeps them as its preset.
    b.CurveSel = 4;
    // 75 tenths is 7.5%; with dim-to-off set, the view shows the on threshold, 90 hundredths as
    // 0.90V.
    b.DimField = WithDimToOff(WithMinOutputPercent(0, 75), true);
    b.DriverOnThreshold = 90;
    v = ComputeMainProfileView(presets, b, m);
    EXPECT_TRUE(v.userDefined);
    EXPECT_EQ(v.maxText, QStringLiteral("8.50V"));
    EXPECT_EQ(v.minOutputText, QStringLiteral("7.5%"));
    // Ranges come from the model, not from the profile.
    EXPECT_EQ(v.maxRange, QStringLiteral("(8.00-8.90)"));
    EXPECT_EQ(v.minRange, QStringLiteral("(1.00-1.50)"));
    EXPECT_EQ(v.minOutputRange, QStringLiteral("(5.0-10.0)"));
    EXPECT_TRUE(v.showOnThreshold);
    EXPECT_EQ(v.onText, QStringLiteral("0.90V"));
    // Computing the view for profile 4 copied the record's 850 into preset 4.
    EXPECT_EQ(presets[4].MaxDimmerThreshold, 850);

    b.CurveSel = 7;  // from a driver: no row, shown like the user-defined profile
    v = ComputeMainProfileView(presets, b, m);
    EXPECT_EQ(v.listRow, -1);
    EXPECT_TRUE(v.userDefined);

    // Bit 0x20 of ExFunCtrl is reported as soft start.
    b.ExFunCtrl = 0x20;
    EXPECT_TRUE(ComputeMainProfileView(presets, b, m).softStart);
}

TEST_F(Shipped3w, TypedThresholdsAndMinimumOutput)
{
    const DriverModel m = model(1000);  // minimum output 1.0 .. 10.0 %
    struct Case {
        ProfileField field;
        const char* text;
        MainEntry entry;
        int stored;  // -1: refused
    };
    // Classification and application are independent: a Pending entry such as 8.7 is still stored,
    // a malformed one such as 8.a0 is refused, and stored values are truncated to hundredths
    // (8.754 gives 875) and clamped to the model (9.50 gives 890, 7 gives 800).
    const Case cases[] = {
        {ProfileField::MaxThreshold, "8.7", MainEntry::Pending, 870},
        {ProfileField::MaxThreshold, "9.50", MainEntry::Complete, 890},
        {ProfileField::MaxThreshold, "8.75V", MainEntry::Complete, 875},
        {ProfileField::MaxThreshold, "8.754", MainEntry::Complete, 875},
        {ProfileField::MaxThreshold, "7", MainEntry::Pending, 800},
        {ProfileField::MaxThreshold, "V", MainEntry::Ignore, -1},
        {ProfileField::MaxThreshold, "", MainEntry::Ignore, -1},
        {ProfileField::MaxThreshold, "8.a0", MainEntry::Pending, -1},
        {ProfileField::MaxThreshold, "8.8 V", MainEntry::Pending, 880},
        {ProfileField::MinThreshold, "1.25", MainEntry::Complete, 125},
        {ProfileField::MinThreshold, "0.99", MainEntry::Complete, 100},
        {ProfileField::MinOutput, "2.5", MainEntry::Complete, 25},
        {ProfileField::MinOutput, "10.0%", MainEntry::Complete, 100},
        {ProfileField::MinOutput, "0.5", MainEntry::Complete, 10},  // below the model's limit: the limit
        {ProfileField::MinOutput, "12", MainEntry::Pending, 100},
        {ProfileField::MinOutput, "%", MainEntry::Ignore, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromLatin1(c.text);
        EXPECT_EQ(ClassifyMainEntry(c.field, text), c.entry);
        // Each case starts from fresh defaults under the user-defined profile, so cases cannot
        // affect one another.
        DriverParamBlock b = defaults(1000);
        b.CurveSel = 4;
        const DriverParamBlock before = b;
        const bool taken = ApplyMainEntry(b, c.field, text, m);
        EXPECT_EQ(taken, c.stored >= 0);
        // A refused entry must leave every byte of the block unchanged.
        if (c.stored < 0) {
            EXPECT_EQ(b.toBytes(), before.toBytes());
            continue;
        }
        const int got = c.field == ProfileField::MaxThreshold   ? b.MaxDimmerThreshold
                        : c.field == ProfileField::MinThreshold ? b.MinDimmerThreshold
                                                                : int(MinOutputPercent(b.DimField));
        EXPECT_EQ(got, c.stored);
    }
}

TEST_F(Shipped3w, SpinsCurrentAndTakenOverValues)
{
    const DriverModel m = model(1000);  // 350 .. 1400 mA
    DriverParamBlock b = defaults(1000);
    b.MaxDimmerThreshold = 890;
    // Stepping returns false when nothing changes: 890 is already the model's maximum.
    EXPECT_FALSE(StepMainField(b, ProfileField::MaxThreshold, false, m));
    EXPECT_TRUE(StepMainField(b, ProfileField::MaxThreshold, true, m));
    EXPECT_EQ(b.MaxDimmerThreshold, 889);
    b.MinDimmerThreshold = 170;  // from a file: the step lands inside the range
    EXPECT_TRUE(StepMainField(b, ProfileField::MinThreshold, false, m));
    // 170 lies above the model's 150 maximum, so stepping up clamps to 150 instead of reaching
    // 171.
    EXPECT_EQ(b.MinDimmerThreshold, 150);
    b.DimField = WithMinOutputPercent(b.DimField, 5);
    // 0.5% is below the model's 1.0% floor, so stepping down lands on the floor, 10.
    EXPECT_TRUE(StepMainField(b, ProfileField::MinOutput, true, m));
    EXPECT_EQ(MinOutputPercent(b.DimField), 10u);
    EXPECT_FALSE(StepMainField(b, ProfileField::OnThreshold, false, m));

    // Current parses digits with an optional mA suffix or trailing blank, clamps to the model's
    // 350..1400 mA, and refuses stray letters, empty, negative or overflowing text.
    const std::pair<const char*, std::optional<int>> currents[] = {
        {"2000", 1400},        {"1234mA", 1234},   {"1234 ", 1234},      {"100", 350},
        {"12a", std::nullopt}, {"", std::nullopt}, {"-5", std::nullopt}, {"99999999999", std::nullopt}};
    for (const auto& [text, v] : currents) {
        const auto got = ParseMainCurrent(QString::fromLatin1(text), m);
        EXPECT_EQ(got ? std::optional<int>(*got) : std::nullopt, v) << text;
    }
    // Both output current words receive the same clamped value.
    b.OutputCurrent = {875, 900};
    CommitMainCurrent(b, QStringLiteral("2000"), m);
    EXPECT_EQ(b.OutputCurrent, (std::array<uint16_t, 2>{1400, 1400}));
    b.OutputCurrent = {875, 900};
    CommitMainCurrent(b, QStringLiteral("junk"), m);  // refused, but both words equal afterwards
    EXPECT_EQ(b.OutputCurrent, (std::array<uint16_t, 2>{875, 875}));
    EXPECT_EQ(FormatMilliamps(875), QStringLiteral("875mA"));

    // A driver's out-of-range values under the user-defined profile are clamped like typed ones.
    b.OutputCurrent = {3000, 12};
    b.CurveSel = 4;
    b.MaxDimmerThreshold = 950;
    b.MinDimmerThreshold = 20;
    b.DimField = WithMinOutputPercent(b.DimField, 300);
    ClampTakenOverMainValues(b, m);
    // The second word takes the first word's clamped 1400 rather than being raised from 12 to 350.
    EXPECT_EQ(b.OutputCurrent, (std::array<uint16_t, 2>{1400, 1400}));
    EXPECT_EQ(b.MaxDimmerThreshold, 890);
    EXPECT_EQ(b.MinDimmerThreshold, 100);
    EXPECT_EQ(MinOutputPercent(b.DimField), 100u);
    // Preset profiles keep their thresholds (the log profile moves the minimum on purpose).
    b.CurveSel = 2;
    b.MinDimmerThreshold = 175;
    ClampTakenOverMainValues(b, m);
    EXPECT_EQ(b.MinDimmerThreshold, 175);

    // SelectMainProfile reports whether the profile actually changed.
    EXPECT_TRUE(SelectMainProfile(b, 4));
    EXPECT_FALSE(SelectMainProfile(b, 4));
    EXPECT_EQ(b.CurveSel, 4);
}

TEST_F(Shipped3w, DimmingCurvesOfTheShippedDefault)
{
    DriverParamBlock b = defaults(1000);  // profile 0: max 8.90 V, min 1.00 V, 1.0 %, on 0.70 V, off 0.50 V
    DimmingCurve3w c = ComputeDimmingCurve3w(b);
    EXPECT_EQ(c.title, QStringLiteral("Linear profile/Dim-to-Off(Default)"));
    // The linear curve samples inputs 0..999 in hundredths of a volt: 0 below the 0.70 V on
    // threshold, the 1% minimum up to 1.00 V, then a straight line to 100% at 8.90 V.
    ASSERT_EQ(c.up.size(), 1000u);
    EXPECT_EQ(c.up[69], QPointF(0.69, 0));
    EXPECT_EQ(c.up[70], QPointF(0.70, 1));
    EXPECT_EQ(c.up[100], QPointF(1.00, 1));
    EXPECT_DOUBLE_EQ(c.up[500].y(), 1 + (500 - 100) * 99.0 / 790);
    EXPECT_EQ(c.up[890].y(), 100);
    EXPECT_EQ(c.up[891].y(), 100);
    // The falling branch covers inputs up to the on threshold and turns on at the 0.50 V off
    // threshold.
    ASSERT_EQ(c.down.size(), 71u);  // up to the on threshold
    EXPECT_EQ(c.down[49].y(), 0);
    EXPECT_EQ(c.down[50].y(), 1);
    EXPECT_FALSE(c.movedMinThreshold);

    // Profile 1 has no dim-to-off branch and starts at the minimum output from 0 V.
    b.CurveSel = 1;
    c = ComputeDimmingCurve3w(b);
    EXPECT_TRUE(c.down.empty());
    EXPECT_EQ(c.up[0].y(), 1);

    // Log dim-to-off moves Min to the last input at which the table was below the minimum output.
    b.CurveSel = 2;
    const auto& table = LogCurveTable();
    int last = -1;
    // The 512-entry table spans 0..1000 hundredths of a volt; entries below 400 lie under the 1%
    // minimum, since the curve plots entry/400.
    for (int i = 0; i < kLogCurveSize; ++i) {
        const double x = i * 1000.0 / 512;
        if (x > 100 && x <= 890 && table[static_cast<size_t>(i)] < 400)
            last = i;
    }
    ASSERT_GT(last, 0);
    // DrawDimmingCurve3w writes the moved minimum threshold back into the block, as the following
    // checks show.
    c = DrawDimmingCurve3w(b);
    ASSERT_EQ(c.up.size(), 512u);
    ASSERT_TRUE(c.movedMinThreshold);
    EXPECT_EQ(*c.movedMinThreshold, static_cast<int>(last * 1000.0 / 512));
    EXPECT_EQ(b.MinDimmerThreshold, *c.movedMinThreshold);
    EXPECT_GT(b.MinDimmerThreshold, 150);  // the rule leaves the typed range on purpose
    EXPECT_EQ(c.up[static_cast<size_t>(last)].y(), 1);
    EXPECT_DOUBLE_EQ(c.up[static_cast<size_t>(last + 1)].y(), table[static_cast<size_t>(last + 1)] / 400.0);
    EXPECT_EQ(c.up[30].y(), 0);  // below the on threshold
    // Drawing again keeps it there.
    EXPECT_EQ(*DrawDimmingCurve3w(b).movedMinThreshold, b.MinDimmerThreshold);

    // Log without dim-to-off leaves the minimum threshold alone and has no falling branch.
    b.CurveSel = 3;
    b.MinDimmerThreshold = 100;
    c = DrawDimmingCurve3w(b);
    EXPECT_FALSE(c.movedMinThreshold);
    EXPECT_EQ(b.MinDimmerThreshold, 100);
    EXPECT_TRUE(c.down.empty());
    EXPECT_EQ(c.up[0].y(), 1);
    EXPECT_EQ(c.up[511].y(), 100);

    b.CurveSel = 9;  // like the user-defined profile, titled "-"
    c = ComputeDimmingCurve3w(b);
    EXPECT_EQ(c.title, QStringLiteral("-"));
    EXPECT_EQ(c.up.size(), 1000u);
    EXPECT_FALSE(c.down.empty());
}
