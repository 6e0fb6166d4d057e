/*
 * Widget-free logic of the 4-wire page's 0-10V dimming profile editor: presets, profile row
 * selection, model limits, parsing and clamping of typed values, spin steps, operating-current
 * checks and curve sampling. Every function works on a DriverParamBlock passed in by the caller,
 * with a DriverModel supplying the minimum-output and current limits; the only other state is the
 * ProfilePresets array the caller keeps. A profile usually starts in SelectProfileRow or
 * SyncProfilePresets, single fields change through CommitProfileText or StepProfileField,
 * CommitShownProfileValues brings a loaded block back into range, and ComputeDimmingCurve samples
 * the result for display.
 */
#include "core/prog4w/DimmingProfile.h"

#include "core/prog4w/LogCurveTable.h"

#include <algorithm>
#include <cmath>

// Each row is {Max, Min, DimField, On, Off}; rows 0, 2 and 4 carry DimField 1 and are also the
// rows SelectProfileRow starts with dim to off.
ProfilePresets DefaultProfilePresets()
{
    return {{
        {870, 120, 1, 80, 70},
        {870, 120, 0, 80, 70},
        {870, 120, 1, 80, 70},
        {870, 120, 0, 80, 70},
        {800, 100, 1, 80, 70},
    }};
}

// Truncation toward zero: a limit of 8.75 % gives 87.5 and returns 87 (8.7 %). A negative limit
// gives a negative result, so most callers wrap it in std::max(0, ...).
int MinOutputLow(const DriverModel& model) { return static_cast<int>(model.MinPercentMinLimit * 10.0f); }
int MinOutputHigh(const DriverModel& model) { return static_cast<int>(model.MinPercentMaxLimit * 10.0f); }

namespace {

// std::clamp needs lo <= hi, so an inverted range collapses onto lo and every value then returns
// lo.
uint16_t ClampU16(long long v, int lo, int hi)
{
    if (hi < lo)
        hi = lo;
    return static_cast<uint16_t>(std::clamp<long long>(v, lo, hi));
}

void SetStartValues(DriverParamBlock& edit, uint16_t curveSel, uint16_t max, uint16_t min, bool dimToOff,
                    const DriverModel& model)
{
    edit.CurveSel = curveSel;
    edit.MaxDimmerThreshold = max;
    edit.MinDimmerThreshold = min;
    uint16_t field = WithMinOutputPercent(edit.DimField, static_cast<unsigned>(std::max(0, MinOutputLow(model))));
    edit.DimField = WithDimToOff(field, dimToOff);
    edit.DriverOnThreshold = 80;
    edit.DriverOffThreshold = 70;
}

}  // namespace

void SyncProfilePresets(ProfilePresets& presets, DriverParamBlock& edit, const DriverModel& model)
{
    // The user-defined profile keeps its edited values: they are copied into preset 4 and the
    // block itself is left as it is.
    if (edit.CurveSel == profile::kUserDefined) {
        presets[4] = {edit.MaxDimmerThreshold, edit.MinDimmerThreshold, edit.DimField, edit.DriverOnThreshold,
                      edit.DriverOffThreshold};
        return;
    }
    // CurveSel 5 and above is the "-" row, which has no preset to sync.
    if (edit.CurveSel > 3)
        return;
    const unsigned low = static_cast<unsigned>(std::max(0, MinOutputLow(model)));
    // All four fixed presets get the model's low limit, not only the selected one, so a later
    // switch between them already carries it.
    for (int i = 0; i < 4; ++i)
        presets[static_cast<size_t>(i)].DimField = WithMinOutputPercent(presets[static_cast<size_t>(i)].DimField, low);
    // Example: CurveSel 2 copies 870, 120, the preset's DimField, 80 and 70 into the block.
    const ProfilePreset& p = presets[edit.CurveSel];
    edit.MaxDimmerThreshold = p.MaxDimmerThreshold;
    edit.MinDimmerThreshold = p.MinDimmerThreshold;
    edit.DimField = p.DimField;
    edit.DriverOnThreshold = p.DriverOnThreshold;
    edit.DriverOffThreshold = p.DriverOffThreshold;
}

// Rows 0..3 reset to their starting values even when already selected. Rows 4 and 5 only switch
// when the block is not already user-defined, so choosing row 4 again keeps the edited thresholds;
// any other row does nothing.
void SelectProfileRow(DriverParamBlock& edit, int row, const DriverModel& model)
{
    switch (row) {
    case 0:
    case 2:
        SetStartValues(edit, static_cast<uint16_t>(row), 870, 120, true, model);
        break;
    case 1:
    case 3:
        SetStartValues(edit, static_cast<uint16_t>(row), 870, 120, false, model);
        break;
    case 4:
    case 5:
        if (edit.CurveSel != profile::kUserDefined)
            SetStartValues(edit, profile::kUserDefined, 800, 100, true, model);
        break;
    default:
        break;
    }
}

void ApplyModelLimits(DriverParamBlock& edit, const DriverModel& model)
{
    // ClampU16 keeps each current in the model's range; an inverted range forces it to
    // MinOutputCurrent.
    for (auto& c : edit.OutputCurrent)
        c = ClampU16(c, model.MinOutputCurrent, model.MaxOutputCurrent);
    const int low = std::max(0, MinOutputLow(model));
    const int high = std::max(0, MinOutputHigh(model));
    const unsigned current = MinOutputPercent(edit.DimField);
    // Example with low 50 and high 300: a user-defined 20 becomes 50 and 120 stays; any fixed
    // profile gets 50.
    const unsigned next =
        edit.CurveSel == profile::kUserDefined ? ClampU16(current, low, high) : static_cast<unsigned>(low);
    edit.DimField = WithMinOutputPercent(edit.DimField, next);
}

std::optional<double> ParseDecimalText(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    int dots = 0;
    int digits = 0;
    for (QChar c : text) {
        if (c == QLatin1Char('.')) {
            if (++dots > 1)
                return std::nullopt;
        } else if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            ++digits;
        } else {
            return std::nullopt;
        }
    }
    if (digits == 0)
        return std::nullopt;
    bool ok = false;
    const double v = text.toDouble(&ok);
    // A very long run of digits can overflow to infinity, which isfinite refuses.
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

bool IsCompleteVoltageText(const QString& text)
{
    // Example: "8.70" and "8.705" pass, "8.7" is too short and "10.00" fails because its dot is at
    // index 2.
    if (text.size() < 4 || !text[0].isDigit() || text[1] != QLatin1Char('.'))
        return false;
    for (qsizetype i = 2; i < text.size(); ++i)
        if (!(text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9')))
            return false;
    // isDigit also accepts non-ASCII digits, so this check limits the first character to '0'..'9'.
    return text[0] >= QLatin1Char('0') && text[0] <= QLatin1Char('9');
}

bool IsCompletePercentText(const QString& text)
{
    // Example: "5.0" and "12.5" pass; "100.0" has five characters and is not complete.
    auto digit = [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); };
    if (text.size() == 3)
        return digit(text[0]) && text[1] == QLatin1Char('.') && digit(text[2]);
    if (text.size() == 4)
        return digit(text[0]) && digit(text[1]) && text[2] == QLatin1Char('.') && digit(text[3]);
    return false;
}

QString StripSuffix(const QString& text, const QString& suffix)
{
    // The suffix comparison ignores case, and trimming on both sides lets "8.70 v" become "8.70".
    QString t = text.trimmed();
    if (t.endsWith(suffix, Qt::CaseInsensitive))
        t.chop(suffix.size());
    return t.trimmed();
}

namespace {

// The parsed text has no sign, so the value is never negative. The result rounds half away from
// zero: 8.7 V times 100 gives 870, and 12.34 % times 10 gives 123.4 and then 123.
long long Scaled(double value, double factor)
{
    // Large typed numbers only need to land above any range; keep them representable.
    const double v = std::min(value * factor, 1e9);
    return static_cast<long long>(std::llround(v));
}

}  // namespace

bool CommitProfileText(DriverParamBlock& edit, ProfileField field, const QString& text, const DriverModel& model)
{
    // The minimum output is typed in percent with one decimal (factor 10); the four thresholds are
    // typed in volts with two decimals (factor 100).
    const bool percent = field == ProfileField::MinOutput;
    const auto value = ParseDecimalText(StripSuffix(text, percent ? QStringLiteral("%") : QStringLiteral("V")));
    // A refused text leaves the block unchanged.
    if (!value)
        return false;
    switch (field) {
    case ProfileField::MaxThreshold:
        // Out-of-range values are clamped, not refused: "9.5V" gives 950 and is stored as 890.
        edit.MaxDimmerThreshold = ClampU16(Scaled(*value, 100), profile::kMaxThresholdLow, profile::kMaxThresholdHigh);
        break;
    case ProfileField::MinThreshold:
        edit.MinDimmerThreshold = ClampU16(Scaled(*value, 100), profile::kMinThresholdLow, profile::kMinThresholdHigh);
        break;
    case ProfileField::MinOutput:
        edit.DimField = WithMinOutputPercent(
            edit.DimField,
            ClampU16(Scaled(*value, 10), std::max(0, MinOutputLow(model)), std::max(0, MinOutputHigh(model))));
        break;
    case ProfileField::OnThreshold:
        edit.DriverOnThreshold =
            ClampU16(Scaled(*value, 100), profile::kDriverThresholdLow, profile::kDriverThresholdHigh);
        // Raising On above Off is free, but lowering On pulls Off down with it. Example: On 80,
        // Off 70, typing "0.60" stores On 60 and Off 60.
        if (edit.DriverOffThreshold > edit.DriverOnThreshold)
            edit.DriverOffThreshold = edit.DriverOnThreshold;
        break;
    case ProfileField::OffThreshold:
        edit.DriverOffThreshold =
            ClampU16(Scaled(*value, 100), profile::kDriverThresholdLow, profile::kDriverThresholdHigh);
        // Example: On 80 and Off typed as "0.90" stores Off 90 and raises On to 90.
        if (edit.DriverOnThreshold < edit.DriverOffThreshold)
            edit.DriverOnThreshold = edit.DriverOffThreshold;
        break;
    }
    return true;
}

void CommitShownProfileValues(DriverParamBlock& edit, const DriverModel& model)
{
    // On comes before Off, so Off is clamped last and On is raised to it when needed. Example: On
    // 150 and Off 10 become On 100 and Off 20.
    const ProfileField order[] = {ProfileField::MaxThreshold, ProfileField::MinThreshold, ProfileField::MinOutput,
                                  ProfileField::OnThreshold, ProfileField::OffThreshold};
    for (ProfileField field : order) {
        QString shown;
        switch (field) {
        case ProfileField::MaxThreshold:
            shown = FormatVolts(edit.MaxDimmerThreshold);
            break;
        case ProfileField::MinThreshold:
            shown = FormatVolts(edit.MinDimmerThreshold);
            break;
        case ProfileField::MinOutput:
            shown = FormatPercent(MinOutputPercent(edit.DimField));
            break;
        case ProfileField::OnThreshold:
            shown = FormatVolts(edit.DriverOnThreshold);
            break;
        case ProfileField::OffThreshold:
            shown = FormatVolts(edit.DriverOffThreshold);
            break;
        }
        // The formatted texts are digits with one dot, so they parse and the ignored result is
        // true. For a fixed profile the minimum output is clamped into [low, high] and is not
        // forced to low.
        CommitProfileText(edit, field, shown, model);
    }
}

// Steps are one device unit (10 mV or 0.1 %). A value already outside its bounds only moves back
// toward them: for example, a Max above 890 can go down but never up.
void StepProfileField(DriverParamBlock& edit, ProfileField field, bool down, const DriverModel& model)
{
    const unsigned low = static_cast<unsigned>(std::max(0, MinOutputLow(model)));
    const unsigned high = static_cast<unsigned>(std::max(0, MinOutputHigh(model)));
    switch (field) {
    case ProfileField::MaxThreshold:
        if (down && edit.MaxDimmerThreshold > profile::kMaxThresholdLow)
            --edit.MaxDimmerThreshold;
        else if (!down && edit.MaxDimmerThreshold < profile::kMaxThresholdHigh)
            ++edit.MaxDimmerThreshold;
        break;
    case ProfileField::MinThreshold:
        if (down && edit.MinDimmerThreshold > profile::kMinThresholdLow)
            --edit.MinDimmerThreshold;
        else if (!down && edit.MinDimmerThreshold < profile::kMinThresholdHigh)
            ++edit.MinDimmerThreshold;
        break;
    case ProfileField::MinOutput: {
        unsigned v = MinOutputPercent(edit.DimField);
        // Example with low 50 and high 300: from 20, up jumps to 50 and down stays at 20; from
        // 300, up stays at 300.
        if (down) {
            if (v > low)
                --v;
        } else if (v < low) {
            v = low;
        } else if (v < high) {
            ++v;
        }
        edit.DimField = WithMinOutputPercent(edit.DimField, v);
        break;
    }
    case ProfileField::OnThreshold:
        if (down) {
            if (edit.DriverOnThreshold > profile::kDriverThresholdLow) {
                // Off is lowered together with On when they are equal, which keeps On >= Off.
                // Example: On = Off = 30 steps to 29 and 29.
                if (edit.DriverOffThreshold == edit.DriverOnThreshold)
                    --edit.DriverOffThreshold;
                --edit.DriverOnThreshold;
            }
        } else if (edit.DriverOnThreshold < profile::kDriverThresholdSpinHigh) {
            ++edit.DriverOnThreshold;
        }
        break;
    case ProfileField::OffThreshold:
        if (down) {
            if (edit.DriverOffThreshold > profile::kDriverThresholdLow)
                --edit.DriverOffThreshold;
        } else if (edit.DriverOffThreshold < profile::kDriverThresholdSpinHigh) {
            // Off rises alone while below On and pushes On up with it when they are equal; when
            // Off is already above On, up does nothing.
            if (edit.DriverOffThreshold < edit.DriverOnThreshold) {
                ++edit.DriverOffThreshold;
            } else if (edit.DriverOffThreshold == edit.DriverOnThreshold
                       && edit.DriverOnThreshold < profile::kDriverThresholdSpinHigh) {
                ++edit.DriverOffThreshold;
                ++edit.DriverOnThreshold;
            }
        }
        break;
    }
}

// Example: 870 gives "8.70V" and 87 gives "8.7%"; "%%" writes the literal percent sign.
QString FormatVolts(unsigned tenMillivolts) { return QString::asprintf("%.2fV", tenMillivolts / 100.0); }
QString FormatPercent(unsigned tenths) { return QString::asprintf("%.1f%%", tenths / 10.0); }

CurrentTextResult ParseCurrentText(const QString& text, const DriverModel& model)
{
    QString t = text.trimmed();
    // Unlike StripSuffix, the unit is matched with its case and the text is not trimmed again
    // after the chop.
    if (t.endsWith(QStringLiteral("mA")))
        t.chop(2);
    CurrentTextResult r;
    if (t.isEmpty()) {
        r.status = CurrentTextStatus::Empty;
        return r;
    }
    for (QChar c : t)
        if (!(c >= QLatin1Char('0') && c <= QLatin1Char('9')))
            return r;  // Invalid
    bool ok = false;
    const qulonglong v = t.toULongLong(&ok);
    // Numbers that do not fit 32 bits count as Invalid, not AboveMaximum.
    if (!ok || v > 0xFFFFFFFFull)
        return r;
    r.value = static_cast<uint32_t>(v);
    // Example: "1200mA" against a maximum of 1050 gives AboveMaximum with value 1200.
    if (r.value > model.MaxOutputCurrent)
        r.status = CurrentTextStatus::AboveMaximum;
    else if (r.value < model.MinOutputCurrent)
        r.status = CurrentTextStatus::BelowMinimum;
    else
        r.status = CurrentTextStatus::Ok;
    return r;
}

QString CurrentTextMessage(const CurrentTextResult& result, const QString& text, const DriverModel& model)
{
    switch (result.status) {
    case CurrentTextStatus::Ok:
        return {};
    case CurrentTextStatus::Empty:
        return QStringLiteral("Please enter a current value");
    case CurrentTextStatus::Invalid:
        // Only the Invalid message uses the typed text; the range messages quote the model's
        // limit.
        return QStringLiteral("Invalid current value: \"%1\"").arg(text);
    case CurrentTextStatus::AboveMaximum:
        return QStringLiteral("Current value exceeds range (Maximum: %1 mA)").arg(model.MaxOutputCurrent);
    case CurrentTextStatus::BelowMinimum:
        return QStringLiteral("Current value is below range (Minimum: %1 mA)").arg(model.MinOutputCurrent);
    }
    return {};
}

QString CurrentRangeProblem(const DriverParamBlock& config, const DriverModel& model)
{
    // Each stored current is classified the way ParseCurrentText classifies a typed one, so the
    // message matches the current edit's message. The first current out of range decides, and the
    // empty text is never shown because Invalid cannot occur here.
    for (const uint16_t current : config.OutputCurrent) {
        CurrentTextResult r;
        r.value = current;
        r.status = current > model.MaxOutputCurrent   ? CurrentTextStatus::AboveMaximum
                   : current < model.MinOutputCurrent ? CurrentTextStatus::BelowMinimum
                                                      : CurrentTextStatus::Ok;
        if (r.status != CurrentTextStatus::Ok)
            return CurrentTextMessage(r, QString(), model);
    }
    return {};
}

bool HasDefinedProfile(const DriverParamBlock& config) { return config.CurveSel < profile::kNoProfile; }

QString ChooseProfileMessage()
{
    return QStringLiteral("The 0-10V dimmer profile is not defined (\"-\"). Please choose a profile.");
}

// Line steps move by 1 and page steps by 10, both kept inside [minimum, maximum]. A line step
// against the side of an out-of-range value first snaps to the nearest limit: with range
// 100..1050, a current of 1200 goes to 1050 on LineLeft, while PageLeft gives max(100, 1190) =
// 1190. Position returns the thumb unclamped.
int ScrollCurrent(CurrentScroll action, int current, int minimum, int maximum, int position)
{
    switch (action) {
    case CurrentScroll::LineLeft:
        if (current > maximum)
            return maximum;
        return current > minimum ? current - 1 : current;
    case CurrentScroll::LineRight:
        if (current < minimum)
            return minimum;
        return current < maximum ? current + 1 : current;
    case CurrentScroll::PageLeft:
        return std::max(minimum, current - 10);
    case CurrentScroll::PageRight:
        return std::min(maximum, current + 10);
    case CurrentScroll::LeftEnd:
        return minimum;
    case CurrentScroll::RightEnd:
        return maximum;
    case CurrentScroll::Position:
        return position;
    case CurrentScroll::EndScroll:
        return current;
    }
    return current;
}

QString FormatCurrentWithLimit(unsigned current, const DriverModel& model)
{
    // Example with range 100..1050: 1200 gives "1200mA(OverLimit)" and 500 gives "500mA".
    if (current > model.MaxOutputCurrent)
        return QStringLiteral("%1mA(OverLimit)").arg(current);
    if (current < model.MinOutputCurrent)
        return QStringLiteral("%1mA(UnderLimit)").arg(current);
    return QStringLiteral("%1mA").arg(current);
}

QString MinOutputWarning(const DriverParamBlock& driver, const DriverModel& model)
{
    const int value = static_cast<int>(MinOutputPercent(driver.DimField));
    // The raw limits are used here without the max(0, ...) floor.
    const int low = MinOutputLow(model);
    const int high = MinOutputHigh(model);
    bool under = false;
    bool over = false;
    if (driver.CurveSel == profile::kUserDefined) {
        under = value < low;
        over = value > high;
    } else if (value != low) {
        under = value < low;
        over = value > low;
    }
    if (under)
        return QString::asprintf("::MinOutputPercent=%.1f%%(UnderLimit)", value / 10.0);
    if (over)
        return QString::asprintf("::MinOutputPercent=%.1f%%(OverLimit)", value / 10.0);
    return {};
}

DimmingCurve ComputeDimmingCurve(const DriverParamBlock& edit)
{
    const unsigned sel = edit.CurveSel;
    // Profiles 2 and 3 follow LogCurveTable; 0 and 1 are linear. Profiles 0 and 2 always dim to
    // off and 1 and 3 never do; every other CurveSel takes the DimField flag.
    const bool logarithmic = sel == 2 || sel == 3;
    bool dimToOff = false;
    if (sel == 0 || sel == 2)
        dimToOff = true;
    else if (sel == 1 || sel == 3)
        dimToOff = false;
    else
        dimToOff = DimToOff(edit.DimField);

    const double minPct = MinOutputPercent(edit.DimField) / 10.0;
    const double maxU = edit.MaxDimmerThreshold;
    const double minU = edit.MinDimmerThreshold;
    const double onU = edit.DriverOnThreshold;
    const double offU = edit.DriverOffThreshold;
    const auto& table = LogCurveTable();

    DimmingCurve curve;
    // Logarithmic curves take one sample per table entry, so index i also selects the table value.
    // Linear curves take 1000 samples with u in 10 mV (0..999) and x in volts (0..9.99).
    const int samples = logarithmic ? kLogCurveSize : 1000;
    curve.up.reserve(static_cast<size_t>(samples));
    for (int i = 0; i < samples; ++i) {
        const double u = logarithmic ? i * 1000.0 / kLogCurveSize : i;
        const double x = logarithmic ? i * 10.0 / kLogCurveSize : i / 100.0;
        double y = 0;
        // The dim-to-off test comes first, so the output is 0 below On even when On lies above the
        // Min threshold.
        if (dimToOff && u < onU) {
            y = 0;
        } else if (u <= minU) {
            y = minPct;
        } else if (u <= maxU) {
            if (logarithmic)
                y = std::max(minPct, table[static_cast<size_t>(i)] / 400.0);
            else
                y = minPct + (u - minU) * (100.0 - minPct) / (maxU - minU);
        } else {
            y = 100;
        }
        curve.up.emplace_back(x, y);
        // The down path only covers the region up to On: below Off it reads 0 and between Off and
        // On it holds the minimum output, so the output on the way down differs from the way up.
        if (dimToOff && u <= onU)
            curve.down.emplace_back(x, u < offU ? 0.0 : minPct);
    }
    return curve;
}
