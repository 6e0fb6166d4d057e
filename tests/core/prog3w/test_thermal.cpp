/*
 * Tests ThermalRules, which turns typed text and spin steps into the OTP and NTC derating fields
 * of a DriverParamBlock and clamps each value against its neighbours. It also covers the
 * conversion between NTC temperature and resistance, the sensor presets, the temperature and
 * resistance entry modes, and the curves drawn for each. `Otp` and `Ntc` build blocks that hold
 * only the fields under test. NtcTemperatures holds the shown temperatures, which the NTC commit,
 * step and sensor calls read and update together with the block. OTP temperatures are stored as
 * degrees plus 60, so stored 150 shows as 90 °C and stored 185 is the 125 °C ceiling.
 */
#include "Shipped3w.h"
#include "core/prog3w/ThermalRules.h"

#include <gtest/gtest.h>

namespace {

// Start and end are given as stored (°C plus 60) and the level as a percentage. All other fields
// keep their defaults.
DriverParamBlock Otp(int start, int end, int level)
{
    DriverParamBlock b;
    b.OTP_StartDerate = static_cast<uint8_t>(start);
    b.OTP_EndDerate = static_cast<uint8_t>(end);
    b.OTP_Reductionlevel = static_cast<uint8_t>(level);
    return b;
}

// Resistances are given in ohms and `info` is stored as NTC_NTCExInfo. Beta and R25 default to the
// values of sensor entry 0, and the reduction level is fixed at 50 %.
DriverParamBlock Ntc(int start, int end, int shutDown, uint8_t info, int beta = 3950, int r25 = 10000)
{
    DriverParamBlock b;
    b.NTC_StartDerateRes = static_cast<uint16_t>(start);
    b.NTC_EndDerateRes = static_cast<uint16_t>(end);
    b.NTC_ShutDownRes = static_cast<uint16_t>(shutDown);
    b.NTC_NTCExInfo = info;
    b.NTC_NTCSensorBeta = static_cast<uint16_t>(beta);
    b.NTC_NTCSensorR25 = static_cast<uint16_t>(r25);
    b.NTC_Reductionlevel = 50;
    return b;
}

}  // namespace

TEST(OtpRules, TypedTemperaturesAndLevel)
{
    struct Case {
        OtpField field;
        int start, end;  // stored before
        const char* text;
        int expected;  // stored after
    };
    // End is clamped to the range from the start up to 125 °C, and Start to the range from 0 °C up
    // to the end; both are stored plus 60. The level is clamped to 0..100. For example, "95" as
    // End gives 95 + 60 = 155.
    const Case cases[] = {
        {OtpField::End, 150, 170, "130", 185},  // 126 or more: 125 °C
        {OtpField::End, 150, 170, "126", 185},
        {OtpField::End, 150, 170, "125", 185},  // 125 + 60
        {OtpField::End, 150, 170, "95", 155},
        {OtpField::End, 150, 170, "90", 150},     // equal to the start is allowed
        {OtpField::End, 150, 170, "80", 150},     // below the start: the start
        {OtpField::End, 40, 170, "-3", 60},       // start below 60 counts as 0 °C
        {OtpField::End, 150, 170, "abc", 150},    // text is 0 °C, below the start
        {OtpField::Start, 150, 170, "115", 170},  // above the end: the end
        {OtpField::Start, 150, 170, "110", 170},
        {OtpField::Start, 150, 170, "100", 160},
        {OtpField::Start, 150, 170, "30", 90},
        {OtpField::Start, 150, 170, "0", 60},
        {OtpField::Start, 150, 170, "-1", 60},
        {OtpField::Start, 150, 200, "200", 185},   // end above 185 from a file: capped at 125 °C
        {OtpField::Start, 150, 170, "12abc", 72},  // read like atoi
        {OtpField::Level, 150, 170, "150", 100},
        {OtpField::Level, 150, 170, "-4", 0},
        {OtpField::Level, 150, 170, "35", 35},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        DriverParamBlock b = Otp(c.start, c.end, 50);
        CommitOtpText(b, c.field, QString::fromLatin1(c.text));
        // Reads back the one field that the case changed.
        const int got = c.field == OtpField::Start ? b.OTP_StartDerate
                        : c.field == OtpField::End ? b.OTP_EndDerate
                                                   : b.OTP_Reductionlevel;
        EXPECT_EQ(got, c.expected);
    }
}

TEST(OtpRules, SpinsStayWithinTheirLimits)
{
    struct Case {
        OtpField field;
        bool down;
        int start, end, level;
        int expected;
        bool changed;
    };
    // Each spin moves by one and returns whether the field changed. At a limit it returns false
    // and leaves the value as it is. A value already beyond its limit, for example an End of 200
    // read from a file, is pulled to the limit and counts as a change.
    const Case cases[] = {
        {OtpField::Start, false, 150, 170, 50, 151, true},   {OtpField::Start, false, 170, 170, 50, 170, false},
        {OtpField::Start, true, 60, 170, 50, 60, false},     {OtpField::End, true, 150, 151, 50, 150, true},
        {OtpField::End, true, 150, 150, 50, 150, false},     {OtpField::End, false, 150, 185, 50, 185, false},
        {OtpField::End, false, 150, 200, 50, 185, true},  // out of range from a file: clamped
        {OtpField::Level, false, 150, 170, 100, 100, false}, {OtpField::Level, true, 150, 170, 0, 0, false},
        {OtpField::Level, true, 150, 170, 50, 49, true},
    };
    for (const Case& c : cases) {
        DriverParamBlock b = Otp(c.start, c.end, c.level);
        EXPECT_EQ(StepOtpField(b, c.field, c.down), c.changed);
        const int got = c.field == OtpField::Start ? b.OTP_StartDerate
                        : c.field == OtpField::End ? b.OTP_EndDerate
                                                   : b.OTP_Reductionlevel;
        EXPECT_EQ(got, c.expected);
    }
}

TEST(OtpRules, CurveOfTheShippedDefaultAndAStep)
{
    DriverParamBlock b = Otp(150, 170, 50);  // 90 °C to 110 °C, 50 %
    EXPECT_EQ(OtpFieldText(b, OtpField::Start), QStringLiteral("90"));
    EXPECT_EQ(OtpFieldText(b, OtpField::End), QStringLiteral("110"));
    // The 1000 points step 0.14 °C in x, so point 500 is at 70 °C and point 700 at 98 °C. The y
    // value is 100 % up to the start, falls linearly to the level at the end, then stays there. At
    // 98 °C that is 100 − 50 · 8 / 20 = 80, and point 900 (126 °C) is at the level of 50.
    OtpCurve c = ComputeOtpCurve(b);
    ASSERT_EQ(c.points.size(), 1000u);
    EXPECT_EQ(c.points[0], QPointF(0, 100));
    EXPECT_EQ(c.points[500], QPointF(70, 100));
    EXPECT_DOUBLE_EQ(c.points[700].x(), 98);
    EXPECT_DOUBLE_EQ(c.points[700].y(), 100 - 50 * (98.0 - 90) / 20);
    EXPECT_DOUBLE_EQ(c.points[900].y(), 50);
    // One label marks each end of the slope: the start at 100 % and the end at the level.
    ASSERT_EQ(c.labels.size(), 2u);
    EXPECT_EQ(c.labels[0].text, QStringLiteral("90°C"));
    EXPECT_EQ(c.labels[0].at, QPointF(90, 100));
    EXPECT_EQ(c.labels[1].text, QStringLiteral("110°C"));
    EXPECT_EQ(c.labels[1].at, QPointF(110, 50));

    // Start and end equal: straight from 100 % to the level.
    c = ComputeOtpCurve(Otp(160, 160, 30));
    EXPECT_DOUBLE_EQ(c.points[713].y(), 100);  // 99.82 °C
    EXPECT_DOUBLE_EQ(c.points[715].y(), 30);   // 100.1 °C
}

TEST(NtcRules, BetaEquationBothWays)
{
    struct Case {
        double celsius;
        int beta;
        int ohms;
    };
    // Forward cases for NtcResistance with R25 of 10000 Ω. At 25 °C the result is R25 itself, and
    // higher temperatures give lower resistances.
    const Case cases[] = {{25, 3950, 10000}, {100, 3950, 698}, {100, 3435, 987}, {0, 3950, 33621},
                          {125, 3950, 359},  {70, 3950, 1760}, {90, 3950, 934},  {105, 3950, 606}};
    for (const Case& c : cases)
        EXPECT_EQ(NtcResistance(c.celsius, static_cast<uint16_t>(c.beta), 10000), c.ohms) << c.celsius;

    struct Back {
        int ohms;
        int celsius;
    };
    // Back cases land on whole degrees: 10000 Ω returns 25 °C, and resistances near the forward
    // results return those temperatures.
    const Back back[] = {{1760, 70}, {934, 90}, {606, 105}, {10000, 25}, {5000, 41}, {65535, -11}};
    for (const Back& c : back)
        EXPECT_EQ(NtcTemperature(static_cast<uint16_t>(c.ohms), 3950, 10000), c.celsius) << c.ohms;
}

TEST(NtcRules, BetaEquationOnValuesFromOutsideNeverBreaks)
{
    // Resistances saturate; temperatures that are not finite show as an end of 0..125 °C.
    EXPECT_EQ(NtcResistance(0, 65535, 65535), 65535);
    EXPECT_EQ(NtcResistance(125, 0, 0), 0);
    EXPECT_EQ(NtcResistance(-273.15, 3950, 10000), 65535);
    // A beta of 0 makes the resistance R25 at any temperature.
    EXPECT_EQ(NtcResistance(25, 0, 10000), 10000);
    EXPECT_EQ(NtcTemperature(0, 0, 0), 0);          // 0/0
    EXPECT_EQ(NtcTemperature(10000, 0, 10000), 0);  // ln 1 / 0
    EXPECT_EQ(NtcTemperature(5000, 0, 10000), -272);
    EXPECT_EQ(NtcTemperature(0, 3950, 10000), -272);
    EXPECT_EQ(NtcTemperature(1000, 3950, 0), -272);
    // Runs every combination of edge values for beta, R25 and resistance and discards the results.
    // The loop passes only if none of these calls crashes or traps.
    for (int beta : {0, 1, 3950, 65535})
        for (int r25 : {0, 1, 10000, 65535})
            for (int ohms : {0, 1, 606, 10000, 65535})
                (void)NtcTemperature(static_cast<uint16_t>(ohms), static_cast<uint16_t>(beta),
                                     static_cast<uint16_t>(r25));
}

TEST(NtcRules, SensorPresetsAndTexts)
{
    // The known (beta, R25) pairs map to entries 0 and 1. Any other pair, zeros included, maps to
    // entry 2.
    EXPECT_EQ(NtcSensorEntry(3950, 10000), 0);
    EXPECT_EQ(NtcSensorEntry(3435, 10000), 1);
    EXPECT_EQ(NtcSensorEntry(3950, 4700), 2);
    EXPECT_EQ(NtcSensorEntry(0, 0), 2);
    EXPECT_EQ(NtcSensorPreset(0).beta, 3950);
    EXPECT_EQ(NtcSensorPreset(1).beta, 3435);
    EXPECT_EQ(NtcSensorPreset(2).beta, 3950);  // "User Defined" sets the values of entry 0
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(NtcSensorPreset(i).r25, 10000);
    EXPECT_EQ(NtcSensorNames().at(0), QStringLiteral("NTC 10K β 3950"));
    // Ohms are shown in kilohms with three decimals, so 1760 becomes "1.760".
    EXPECT_EQ(FormatKiloOhms(1760), QStringLiteral("1.760"));
    EXPECT_EQ(FormatKiloOhms(0), QStringLiteral("0.000"));
    EXPECT_EQ(FormatR25(10000), QStringLiteral("10.000KΩ"));
}

TEST(NtcRules, TemperatureModeTypedAndSpun)
{
    struct Case {
        NtcField field;
        uint8_t info;
        const char* text;
        NtcTemperatures expected;
    };
    // Shown: 70 / 90 / 105 °C (the shipped default).
    const Case cases[] = {
        {NtcField::Start, 3, "80", {80, 90, 105}},     {NtcField::Start, 3, "95", {90, 90, 105}},
        {NtcField::Start, 3, "x", {0, 90, 105}},       {NtcField::End, 3, "110", {70, 105, 105}},
        {NtcField::End, 1, "110", {70, 110, 105}},     {NtcField::End, 1, "130", {70, 125, 105}},
        {NtcField::End, 3, "50", {70, 70, 105}},       {NtcField::ShutDown, 3, "80", {70, 90, 90}},
        {NtcField::ShutDown, 3, "200", {70, 90, 125}}, {NtcField::ShutDown, 1, "120", {70, 90, 105}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        DriverParamBlock b = Ntc(1760, 934, 606, c.info);
        NtcTemperatures shown = NtcTemperaturesOf(b);
        // Updates the shown temperatures and the block's stored resistances in one call.
        CommitNtcText(b, shown, c.field, QString::fromLatin1(c.text));
        EXPECT_EQ(shown.start, c.expected.start);
        EXPECT_EQ(shown.end, c.expected.end);
        EXPECT_EQ(shown.shutDown, c.expected.shutDown);
        // Only the changed temperature's resistance is recomputed.
        EXPECT_EQ(b.NTC_StartDerateRes, c.expected.start == 70 ? 1760 : NtcResistance(c.expected.start, 3950, 10000));
        EXPECT_EQ(b.NTC_EndDerateRes, c.expected.end == 90 ? 934 : NtcResistance(c.expected.end, 3950, 10000));
        EXPECT_EQ(b.NTC_ShutDownRes,
                  c.expected.shutDown == 105 ? 606 : NtcResistance(c.expected.shutDown, 3950, 10000));
    }

    DriverParamBlock b = Ntc(1760, 934, 606, 3);
    NtcTemperatures shown = NtcTemperaturesOf(b);
    // A step moves the end up one degree, from 90 to 91, and stores the resistance for 91 °C.
    StepNtcField(b, shown, NtcField::End, false);
    EXPECT_EQ(shown.end, 91);
    EXPECT_EQ(b.NTC_EndDerateRes, NtcResistance(91, 3950, 10000));
    shown.shutDown = 91;
    StepNtcField(b, shown, NtcField::End, false);  // lands on the shut-down limit
    EXPECT_EQ(shown.end, 91);
    // The level steps down by one percent, from 50 to 49.
    StepNtcField(b, shown, NtcField::Level, true);
    EXPECT_EQ(b.NTC_Reductionlevel, 49);
    EXPECT_EQ(NtcFieldText(b, shown, NtcField::End), QStringLiteral("91"));
}

TEST(NtcRules, ResistanceModeTypedAndSpun)
{
    struct Case {
        NtcField field;
        uint8_t info;
        const char* text;
        int start, end, shutDown;
    };
    const uint8_t res = ntc::kResistanceMode | ntc::kShutDown;
    const uint8_t resNoSd = ntc::kResistanceMode;
    // Values are typed in kilohms and stored in ohms, clamped so that start ≥ end ≥ shut-down
    // (when it is on) ≥ 0, with a start ceiling of 5000 Ω. For example, "0.5" as Start is 500,
    // below the end, so it becomes 934. Text with a trailing character, no number, or one too
    // large for a double leaves the field as it was.
    const Case cases[] = {
        {NtcField::Start, res, "70", 5000, 934, 606},  // clamped before it is narrowed
        {NtcField::Start, res, "2.5", 2500, 934, 606},
        {NtcField::Start, res, "0.5", 934, 934, 606},
        {NtcField::Start, res, "1.001", 1001, 934, 606},
        {NtcField::Start, res, "abc", 1760, 934, 606},  // no number: unchanged
        {NtcField::Start, res, "1.5x", 1760, 934, 606},
        {NtcField::Start, res, "1e400", 1760, 934, 606},
        {NtcField::End, res, "0.1", 1760, 606, 606},
        {NtcField::End, resNoSd, "0.1", 1760, 100, 606},
        {NtcField::End, res, "3", 1760, 1760, 606},
        {NtcField::ShutDown, res, "2", 1760, 934, 934},
        {NtcField::ShutDown, res, "-1", 1760, 934, 0},
        {NtcField::ShutDown, resNoSd, "0.2", 1760, 934, 606},  // shut-down off: not taken
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        DriverParamBlock b = Ntc(1760, 934, 606, c.info);
        NtcTemperatures shown = NtcTemperaturesOf(b);
        CommitNtcText(b, shown, c.field, QString::fromLatin1(c.text));
        EXPECT_EQ(b.NTC_StartDerateRes, c.start);
        EXPECT_EQ(b.NTC_EndDerateRes, c.end);
        EXPECT_EQ(b.NTC_ShutDownRes, c.shutDown);
    }

    // A step is 50 Ω, as the shut-down moving from 606 to 556 shows. Stepping the start up from
    // 4980 is therefore stopped at the 5000 Ω ceiling.
    DriverParamBlock b = Ntc(4980, 934, 606, res);
    NtcTemperatures shown = NtcTemperaturesOf(b);
    StepNtcField(b, shown, NtcField::Start, false);
    EXPECT_EQ(b.NTC_StartDerateRes, 5000);
    StepNtcField(b, shown, NtcField::ShutDown, true);
    EXPECT_EQ(b.NTC_ShutDownRes, 556);
    b.NTC_EndDerateRes = 580;
    // 556 + 50 would pass the end at 580, so the step stops at the end.
    StepNtcField(b, shown, NtcField::ShutDown, false);
    EXPECT_EQ(b.NTC_ShutDownRes, 580);  // lands on the end
    // In resistance mode the field text is kilohms with three decimals.
    EXPECT_EQ(NtcFieldText(b, shown, NtcField::ShutDown), QStringLiteral("0.580"));
}

TEST(NtcRules, ModeSensorAndShutDownKeepOrMoveResistancesAsTheyShould)
{
    DriverParamBlock b = Ntc(1760, 934, 606, 1);
    NtcTemperatures shown = NtcTemperaturesOf(b);

    // Mode back and forth: the stored resistances stay.
    SetNtcInfoBit(b, ntc::kResistanceMode, true);
    // Each mode switch is followed by reading the shown temperatures again from the unchanged
    // resistances.
    shown = NtcTemperaturesOf(b);
    SetNtcInfoBit(b, ntc::kResistanceMode, false);
    shown = NtcTemperaturesOf(b);
    EXPECT_EQ(b.NTC_StartDerateRes, 1760);
    EXPECT_EQ(b.NTC_EndDerateRes, 934);
    EXPECT_EQ(b.NTC_ShutDownRes, 606);
    EXPECT_EQ(shown.start, 70);

    // The same sensor again: nothing recomputed. Another one: the shown temperatures give new resistances.
    EXPECT_FALSE(SelectNtcSensor(b, shown, 0));
    EXPECT_FALSE(SelectNtcSensor(b, shown, 2));
    // A different sensor keeps the shown temperatures and recomputes every stored resistance from
    // them with the new beta.
    EXPECT_TRUE(SelectNtcSensor(b, shown, 1));
    EXPECT_EQ(b.NTC_NTCSensorBeta, 3435);
    EXPECT_EQ(b.NTC_StartDerateRes, NtcResistance(70, 3435, 10000));
    EXPECT_EQ(b.NTC_ShutDownRes, NtcResistance(105, 3435, 10000));

    // Shut-down switched on below the end is raised to it.
    b = Ntc(1760, 934, 1200, 0);
    shown = NtcTemperaturesOf(b);
    SetNtcShutDown(b, shown, true);
    EXPECT_EQ(shown.shutDown, 90);
    EXPECT_EQ(b.NTC_ShutDownRes, NtcResistance(90, 3950, 10000));
    b = Ntc(1760, 934, 1200, ntc::kResistanceMode);
    // In resistance mode the shut-down resistance is simply raised to the end's resistance.
    SetNtcShutDown(b, shown, true);
    EXPECT_EQ(b.NTC_ShutDownRes, 934);
    // Switching shut-down off clears only its own bit and leaves kResistanceMode set.
    SetNtcShutDown(b, shown, false);
    EXPECT_EQ(b.NTC_NTCExInfo, ntc::kResistanceMode);
}

TEST_F(Shipped3w, NtcCurvesOfTheShippedDefault)
{
    DriverParamBlock b = defaults(1000);
    const DriverParamBlock before = b;
    NtcTemperatures shown = NtcTemperaturesOf(b);
    EXPECT_EQ(shown.start, 70);
    EXPECT_EQ(shown.end, 90);
    EXPECT_EQ(shown.shutDown, 105);
    NtcCurve c = ComputeNtcCurve(b, shown);
    EXPECT_FALSE(c.resistanceMode);
    // The temperature curve is flat at 100 % to the start, slopes to the 50 % level at the end,
    // stays at the level to shut-down, drops to 0 there and runs on to 145 °C.
    EXPECT_EQ(c.points, (ChartPoints{{0, 100}, {70, 100}, {90, 50}, {105, 50}, {105, 0}, {145, 0}}));
    ASSERT_EQ(c.labels.size(), 3u);
    EXPECT_EQ(c.labels[0].text, QStringLiteral("70°C(1760Ω)"));
    EXPECT_EQ(c.labels[0].colour, (ChartColour{113, 98, 169}));
    EXPECT_EQ(c.labels[2].text, QStringLiteral("105°C(606Ω)"));
    EXPECT_EQ(c.labels[2].at, QPointF(105, 0));
    EXPECT_EQ(c.labels[2].colour, (ChartColour{240, 76, 2}));

    SetNtcInfoBit(b, ntc::kResistanceMode, true);
    c = ComputeNtcCurve(b, shown);
    EXPECT_TRUE(c.resistanceMode);
    // In resistance mode x is in kilohms and runs from 5 down to 0, because a hotter sensor has
    // less resistance.
    EXPECT_EQ(c.points, (ChartPoints{{5, 100}, {1.76, 100}, {0.934, 50}, {0.606, 50}, {0.606, 0}, {0, 0}}));
    EXPECT_EQ(c.labels[1].text, QStringLiteral("(0.934KΩ)"));

    // Without shut-down the curve ends at the level and the shut-down label goes away.
    SetNtcInfoBit(b, ntc::kShutDown, false);
    c = ComputeNtcCurve(b, shown);
    EXPECT_EQ(c.points.back(), QPointF(0, 50));
    EXPECT_EQ(c.labels.size(), 2u);
    // Both bits are set back first so that the byte comparison checks the drawing calls alone.
    SetNtcInfoBit(b, ntc::kResistanceMode, false);
    SetNtcInfoBit(b, ntc::kShutDown, true);
    EXPECT_EQ(b.toBytes(), before.toBytes());  // drawing never touched the record
}
