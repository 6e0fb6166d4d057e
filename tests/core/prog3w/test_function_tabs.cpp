/*
 * Tests the pure rules behind the 3-wire timer and CLO tabs: text parsing and clamping helpers,
 * the level and hysteresis fields, typed and spun timer values, the timer schedule with its chart
 * series, and the CLO fields with their curve. Each test feeds values straight into a
 * DriverParamBlock or a parsing function and compares the stored fields, formatted text or chart
 * points with hand-worked numbers. Two tests use the Shipped3w fixture to draw charts from the
 * default configuration of power id 1000. Timer chart x values are hours, while breakpoints and
 * ScheduleLevel take minutes.
 */
#include "Shipped3w.h"
#include "core/prog3w/CloRules.h"
#include "core/prog3w/LevelRules.h"
#include "core/prog3w/TimerRules.h"
#include "core/prog3w/TypedValues.h"

#include <gtest/gtest.h>

TEST(TypedValues, AtoiAndWholeDecimal)
{
    // LeadingInteger reads like atoi: leading blanks and a sign are accepted, parsing stops at the
    // first non-digit, no digits gives 0, and overflow saturates at the int limits.
    const std::pair<const char*, int> ints[] = {{"12", 12},
                                                {" 7", 7},
                                                {"-5", -5},
                                                {"+3", 3},
                                                {"12abc", 12},
                                                {"abc", 0},
                                                {"", 0},
                                                {"4.9", 4},
                                                {"99999999999", 2147483647},
                                                {"-99999999999", -2147483647 - 1}};
    for (auto [text, v] : ints)
        EXPECT_EQ(LeadingInteger(QString::fromLatin1(text)), v) << text;

    // WholeDecimal accepts only a whole plain decimal with optional surrounding blanks; an
    // exponent, stray characters, a second point, or a lone sign or point gives nullopt.
    const std::pair<const char*, std::optional<double>> decimals[] = {
        {"12.345", 12.345},    {" 3 ", 3.0},          {"-1.5", -1.5},        {".5", 0.5},
        {"5.", 5.0},           {"", std::nullopt},    {"abc", std::nullopt}, {"1.2.3", std::nullopt},
        {"1e3", std::nullopt}, {"12a", std::nullopt}, {".", std::nullopt},   {"-", std::nullopt}};
    for (const auto& [text, v] : decimals)
        EXPECT_EQ(WholeDecimal(QString::fromLatin1(text)), v) << text;
    EXPECT_FALSE(WholeDecimal(QString(400, QLatin1Char('9'))));  // does not fit a double

    // NaN gives 0 here, huge magnitudes clamp to the range ends, and fractions are truncated, so
    // 12.9 becomes 12.
    EXPECT_EQ(TruncateClamped(std::nan(""), 0, 10), 0);
    EXPECT_EQ(TruncateClamped(1e300, 0, 65535), 65535);
    EXPECT_EQ(TruncateClamped(-1e300, 0, 65535), 0);
    EXPECT_EQ(TruncateClamped(12.9, 0, 65535), 12);
}

TEST(LevelRules, LevelsAndHysteresis)
{
    // ParseLevel returns hundredths of a percent, truncating extra digits (12.345 gives 1234) and
    // clamping to 0..10000; a comma as decimal separator is refused.
    const std::pair<const char*, std::optional<int>> levels[] = {
        {"12.345", 1234}, {"120", 10000},        {"0.29", 29},           {"-3", 0},         {"100", 10000},
        {"55.5", 5550},   {"abc", std::nullopt}, {"12,5", std::nullopt}, {"", std::nullopt}};
    for (const auto& [text, v] : levels) {
        const auto got = ParseLevel(QString::fromLatin1(text));
        EXPECT_EQ(got ? std::optional<int>(*got) : std::nullopt, v) << text;
    }
    EXPECT_EQ(FormatLevel(1234), QStringLiteral("12.34"));
    EXPECT_EQ(FormatLevel(10000), QStringLiteral("100.00"));
    // Hysteresis clamps to 0..255, and unparsable or negative text becomes 0 rather than being
    // refused.
    EXPECT_EQ(ParseHysteresis(QStringLiteral("300")), 255);
    EXPECT_EQ(ParseHysteresis(QStringLiteral("x")), 0);
    EXPECT_EQ(ParseHysteresis(QStringLiteral("-7")), 0);
    EXPECT_EQ(ParseHysteresis(QStringLiteral("30")), 30);
    // Steps are one unit (500 up gives 501) and stop at the range ends.
    EXPECT_EQ(StepLevel(10000, false), 10000);
    EXPECT_EQ(StepLevel(0, true), 0);
    EXPECT_EQ(StepLevel(500, false), 501);
    // A value outside the range is pulled back to the limit, 10000, not merely stepped to 59999.
    EXPECT_EQ(StepLevel(60000, true), 10000);  // out of range from a file
    EXPECT_EQ(StepHysteresis(255, false), 255);
    EXPECT_EQ(StepHysteresis(0, true), 0);
}

TEST(TimerRules, TypedAndSpunValues)
{
    DriverParamBlock b;
    struct Typed {
        TimerValue value;
        const char* text;
        int expected;
    };
    // Segment fields are written at index 2; levels clamp to 100, hold time to 1440 minutes and a
    // negative fade to 0, while AverageOnTime is tenths of an hour, truncated (12.35 gives 123)
    // and capped at 240, i.e. 24.0 h.
    const Typed typed[] = {{TimerValue::Level, "30", 30},
                           {TimerValue::Level, "150", 100},
                           {TimerValue::Level, "text", 0},
                           {TimerValue::Hold, "2000", 1440},
                           {TimerValue::Fade, "-5", 0},
                           {TimerValue::MidnightOffset, "90", 90},
                           {TimerValue::AverageOnTime, "12.35", 123},
                           {TimerValue::AverageOnTime, "30", 240},
                           {TimerValue::AverageOnTime, "0.3", 3}};
    for (const Typed& t : typed) {
        SCOPED_TRACE(t.text);
        // All rows share one block; each field is checked right after its own write, so earlier
        // rows do not disturb later checks.
        CommitTimerText(b, t.value, 2, QString::fromLatin1(t.text));
        const int got = t.value == TimerValue::Level            ? b.TimerDim_SegxLevel[2]
                        : t.value == TimerValue::Hold           ? b.TimerDim_SegHoldTime[2]
                        : t.value == TimerValue::Fade           ? b.TimerDim_SegFadeTime[2]
                        : t.value == TimerValue::MidnightOffset ? b.TimerDim_MidnightOffset
                                                                : b.TimerDim_AverageOnTime;
        EXPECT_EQ(got, t.expected);
    }
    // The earlier Level row with non-numeric text stored 0, whereas average-on time keeps its
    // previous value.
    b.TimerDim_AverageOnTime = 77;
    CommitTimerText(b, TimerValue::AverageOnTime, 0, QStringLiteral("abc"));  // not a number: unchanged
    EXPECT_EQ(b.TimerDim_AverageOnTime, 77);
    // TimerFieldText shows the tenths-of-an-hour value 77 as 7.7.
    EXPECT_EQ(TimerFieldText(b, TimerValue::AverageOnTime), QStringLiteral("7.7"));

    struct Spin {
        int before;
        bool down;
        int after;
    };
    // Hold time spins in 30-minute steps clamped to 0..1440: 20 down gives 0, 20 up gives 50, 31
    // down gives 1, and a file value above the limit such as 2000 stays put when spun up.
    const Spin minutes[] = {{20, true, 0},       {20, false, 50},     {30, true, 0}, {31, true, 1},
                            {1430, false, 1440}, {1440, false, 1440}, {0, true, 0},  {2000, false, 2000}};
    for (const Spin& s : minutes) {
        b.TimerDim_SegHoldTime[0] = static_cast<uint16_t>(s.before);
        StepTimerField(b, TimerValue::Hold, 0, s.down);
        EXPECT_EQ(b.TimerDim_SegHoldTime[0], s.after) << s.before << (s.down ? " down" : " up");
    }
    // A level already at 100 cannot rise further.
    b.TimerDim_SegxLevel[5] = 100;
    StepTimerField(b, TimerValue::Level, 5, false);
    EXPECT_EQ(b.TimerDim_SegxLevel[5], 100);
    // AverageOnTime spins in single tenths and stops at its 240 cap.
    b.TimerDim_AverageOnTime = 240;
    StepTimerField(b, TimerValue::AverageOnTime, 0, false);
    EXPECT_EQ(b.TimerDim_AverageOnTime, 240);
    StepTimerField(b, TimerValue::AverageOnTime, 0, true);
    EXPECT_EQ(b.TimerDim_AverageOnTime, 239);
}

TEST(TimerRules, BreakpointsAndLevels)
{
    DriverParamBlock b;
    // Hold and fade minutes accumulate into absolute breakpoints: segment i holds until hold[i]
    // and fades to level i+1 until fade[i], so 60+60+60 gives 60, 120, 180 and so on, and
    // zero-length segments collapse onto 360.
    b.TimerDim_SegHoldTime = {60, 60, 60, 0, 0};
    b.TimerDim_SegFadeTime = {60, 60, 60, 0, 0};
    b.TimerDim_SegxLevel = {100, 80, 60, 40, 20, 10};
    const TimerBreakpoints p = ComputeTimerBreakpoints(b);
    EXPECT_EQ(p.hold, (std::array<double, 5>{60, 180, 300, 360, 360}));
    EXPECT_EQ(p.fade, (std::array<double, 5>{120, 240, 360, 360, 360}));
    // Between breakpoints the level interpolates linearly: at 210 it is halfway from 80 to 60,
    // giving 70, and at 359 it is 60 - 20*59/60; from 360 on, level 5 holds.
    const std::pair<double, double> at[] = {
        {0, 100},  {59, 100}, {90, 90}, {120, 80}, {150, 80}, {210, 70}, {359, 40.333333333333336},
        {360, 10}, {1440, 10}};
    for (auto [minute, level] : at)
        EXPECT_DOUBLE_EQ(ScheduleLevel(p, b.TimerDim_SegxLevel, minute), level) << minute;

    // All hold and fade times 0: the line is at level 5 from time 0.
    DriverParamBlock zero;
    zero.TimerDim_SegxLevel = {100, 80, 60, 40, 20, 10};
    const TimerChart c = ComputeTimerChart(zero);
    // The setting series here has two points per level, 12 in all; the last pair spans level 5
    // from the final fade end to 24 h.
    ASSERT_EQ(c.setting.size(), 12u);
    EXPECT_EQ(c.setting[10], QPointF(0, 10));
    EXPECT_EQ(c.setting[11], QPointF(24, 10));
    EXPECT_DOUBLE_EQ(ScheduleLevel(ComputeTimerBreakpoints(zero), zero.TimerDim_SegxLevel, 0), 10);

    // Midnight at 6 h, an average night of 10.0 h: lines at 1 h and 11 h.
    b.TimerDim_DimMode = 1;
    b.TimerDim_AverageOnTimeEnable = 1;
    b.TimerDim_AverageOnTime = 100;
    const TimerChart m = ComputeTimerChart(b);
    // Guides are vertical lines from 0 to 110 in the order midnight, end of night, start of night;
    // the 10 h night is centred on midnight, 5 h either side.
    ASSERT_EQ(m.guides.size(), 3u);
    EXPECT_EQ(m.guides[0], (ChartPoints{{6, 0}, {6, 110}}));
    EXPECT_EQ(m.guides[1], (ChartPoints{{11, 0}, {11, 110}}));
    EXPECT_EQ(m.guides[2], (ChartPoints{{1, 0}, {1, 110}}));
    // Labels give clock time relative to midnight: 11 h is 5 h after it, so 05:00, and 1 h is 5 h
    // before it, so 19:00; the midnight label sits at 105, the others at 100.
    ASSERT_EQ(m.labels.size(), 3u);
    EXPECT_EQ(m.labels[0].text, QStringLiteral("Midnight(00:00)"));
    EXPECT_EQ(m.labels[0].at, QPointF(6, 105));
    EXPECT_EQ(m.labels[1].text, QStringLiteral("(05:00)"));
    EXPECT_EQ(m.labels[1].at, QPointF(11, 100));
    EXPECT_EQ(m.labels[2].text, QStringLiteral("(19:00)"));
    EXPECT_EQ(m.labels[2].at, QPointF(1, 100));
}

TEST_F(Shipped3w, TimerChartsOfTheShippedDefault)
{
    DriverParamBlock b = defaults(1000);
    // Points are hours and percent: each level holds for its hold time and ramps to the next over
    // its fade time, ending on the last level at 24 h.
    const ChartPoints setting = {{0, 100},   {4, 100},   {4.5, 80}, {6.5, 80}, {7, 60},     {11, 60},
                                 {11.5, 50}, {13.5, 50}, {14, 70},  {15, 70},  {15.5, 100}, {24, 100}};
    TimerChart c = ComputeTimerChart(b);  // Tradition, average off
    EXPECT_EQ(c.setting, setting);
    EXPECT_TRUE(c.running.empty());
    EXPECT_TRUE(c.guides.empty());

    b.TimerDim_AverageOnTimeEnable = 1;  // 12.0 h
    c = ComputeTimerChart(b);
    // In traditional mode with the average night enabled, the running series is the setting series
    // cut off at the night length, 12 h, inside the 11.5..13.5 hold.
    EXPECT_EQ(c.running,
              (ChartPoints{{0, 100}, {4, 100}, {4.5, 80}, {6.5, 80}, {7, 60}, {11, 60}, {11.5, 50}, {12, 50}}));

    b.TimerDim_DimMode = 2;  // Percentage: every breakpoint halved for the running series
    c = ComputeTimerChart(b);
    EXPECT_EQ(c.setting, setting);
    // Each x is scaled by 12/24, so 4 becomes 2 and 24 becomes 12, fitting the whole schedule into
    // the 12 h night.
    EXPECT_EQ(c.running, (ChartPoints{{0, 100},
                                      {2, 100},
                                      {2.25, 80},
                                      {3.25, 80},
                                      {3.5, 60},
                                      {5.5, 60},
                                      {5.75, 50},
                                      {6.75, 50},
                                      {7, 70},
                                      {7.5, 70},
                                      {7.75, 100},
                                      {12, 100}}));

    b.TimerDim_DimMode = 1;  // Midnight at 11.5 h; the night runs 5.5 h to 17.5 h
    c = ComputeTimerChart(b);
    EXPECT_EQ(c.setting, setting);
    ASSERT_EQ(c.guides.size(), 3u);
    // The 12 h night is centred on midnight at 11.5 h, so its guides fall at 17.5 and 5.5,
    // labelled 6 h after and before midnight.
    EXPECT_EQ(c.guides[0].front(), QPointF(11.5, 0));
    EXPECT_EQ(c.guides[1].front(), QPointF(17.5, 0));
    EXPECT_EQ(c.guides[2].front(), QPointF(5.5, 0));
    EXPECT_EQ(c.labels[1].text, QStringLiteral("(06:00)"));
    EXPECT_EQ(c.labels[2].text, QStringLiteral("(18:00)"));
    ASSERT_EQ(c.running.size(), 128u);  // samples 59..186 of 256
    // The 256 daily samples are 1440/256 = 5.625 minutes apart; sample 59 (331.875 min) is the
    // first after 5.5 h and sample 186 (1046.25 min) the last before 17.5 h.
    EXPECT_DOUBLE_EQ(c.running.front().x(), 59 * 1440.0 / 256 / 60);
    EXPECT_DOUBLE_EQ(c.running.back().x(), 186 * 1440.0 / 256 / 60);
    // In midnight mode the running series samples the setting schedule itself at minute x*60,
    // without rescaling.
    for (const QPointF& p : c.running)
        EXPECT_DOUBLE_EQ(p.y(), ScheduleLevel(ComputeTimerBreakpoints(b), b.TimerDim_SegxLevel, p.x() * 60));

    // Without the average night only the midnight guide remains and no running series is drawn.
    b.TimerDim_AverageOnTimeEnable = 0;
    c = ComputeTimerChart(b);
    EXPECT_EQ(c.guides.size(), 1u);
    EXPECT_TRUE(c.running.empty());
}

TEST(CloRules, HoursSecondsAndStartIntensity)
{
    DriverParamBlock b;
    // Start intensity has a floor of 70: raising from 50 reports a change, a second call reports
    // none.
    b.CLO_Startintensity = 50;
    EXPECT_TRUE(RaiseCloStartIntensity(b));
    EXPECT_EQ(b.CLO_Startintensity, 70);
    EXPECT_FALSE(RaiseCloStartIntensity(b));

    struct Typed {
        CloField field;
        const char* text;
        uint32_t stored;
        const char* shown;
    };
    // Hours are stored as seconds, 3600 per hour: burning time caps at 150000 h (540000000) and
    // expected life at 130000 h (468000000), negatives and junk become 0, and start intensity is
    // clamped to 70..100.
    const Typed typed[] = {
        {CloField::BurningTime, "200000", 540000000, "150000"},
        {CloField::BurningTime, "150000", 540000000, "150000"},
        {CloField::BurningTime, "-1", 0, "0"},
        {CloField::ExpectedLife, "50000", 180000000, "50000"},
        {CloField::ExpectedLife, "130001", 468000000, "130000"},
        {CloField::ExpectedLife, "x", 0, "0"},
        {CloField::StartIntensity, "50", 70, "70"},
        {CloField::StartIntensity, "120", 100, "100"},
        {CloField::StartIntensity, "85", 85, "85"},
    };
    for (const Typed& t : typed) {
        SCOPED_TRACE(t.text);
        CommitCloText(b, t.field, QString::fromLatin1(t.text));
        const uint32_t got = t.field == CloField::BurningTime    ? b.CLO_LEDburningTime
                             : t.field == CloField::ExpectedLife ? b.CLO_ExpectedLEDlife
                                                                 : b.CLO_Startintensity;
        EXPECT_EQ(got, t.stored);
        EXPECT_EQ(CloFieldText(b, t.field), QString::fromLatin1(t.shown));
    }

    struct Spin {
        uint32_t before;
        bool down;
        uint32_t after;
    };
    // Expected life spins in 500 h steps (1800000 s), clamped to 0 and to the 130000 h cap; 300 h
    // stepped down lands on 0.
    const Spin spins[] = {
        {3600000, true, 1800000},      {1080000, true, 0}, {1800000, true, 0}, {467000000, false, 468000000},
        {468000000, false, 468000000}, {0, false, 1800000}};
    for (const Spin& s : spins) {
        b.CLO_ExpectedLEDlife = s.before;
        StepCloField(b, CloField::ExpectedLife, s.down);
        EXPECT_EQ(b.CLO_ExpectedLEDlife, s.after) << s.before;
    }
    // Burning time spinning up stops at its 150000 h cap.
    b.CLO_LEDburningTime = 539000000;
    StepCloField(b, CloField::BurningTime, false);
    EXPECT_EQ(b.CLO_LEDburningTime, 540000000u);
    // Start intensity will not spin below 70 or above 100.
    b.CLO_Startintensity = 70;
    StepCloField(b, CloField::StartIntensity, true);
    EXPECT_EQ(b.CLO_Startintensity, 70);
    b.CLO_Startintensity = 100;
    StepCloField(b, CloField::StartIntensity, false);
    EXPECT_EQ(b.CLO_Startintensity, 100);
}

TEST_F(Shipped3w, CloCurveOfTheShippedDefault)
{
    DriverParamBlock b = defaults(1000);
    CloCurve c = ComputeCloCurve(b);
    // The shipped default rises from start intensity 80 at 0 h to 100 at the expected life of
    // 50000 h; the life series draws a vertical line there and runs flat to 150000 h.
    EXPECT_EQ(c.rising, (ChartPoints{{0, 80}, {50000, 100}}));
    EXPECT_EQ(c.life, (ChartPoints{{50000, 0}, {50000, 100}, {150000, 100}}));
    EXPECT_EQ(c.label.text, QStringLiteral("50000h"));
    EXPECT_EQ(c.label.at, QPointF(50000, 100));
    EXPECT_EQ(c.label.colour, (ChartColour{113, 98, 169}));

    // With zero life the rising series keeps its two points, both at x 0.
    b.CLO_ExpectedLEDlife = 0;  // a vertical step at 0
    c = ComputeCloCurve(b);
    EXPECT_EQ(c.rising, (ChartPoints{{0, 80}, {0, 100}}));
}
