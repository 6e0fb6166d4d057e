/*
 * Applies the Main tab's rules to a DriverParamBlock: presets, the shown profile view, the dimming
 * curve, profile selection, spins, typed thresholds and minimum output, and the operating current.
 * The presets array is shared state. LoadMainPresets and ComputeMainProfileView write the record's
 * curve words into preset kUserDefined, and SetMainDimToOff refreshes that preset after each
 * toggle. All field edits go through RangeOf, ValueOf and Store, so spins, typed entries and
 * taken-over values share the same limits. ComputeDimmingCurve3w only reads the record;
 * DrawDimmingCurve3w writes profile 2's moved minimum threshold back into it.
 */
#include "core/prog3w/MainTabRules.h"

#include "core/prog3w/TypedValues.h"
#include "core/prog3w/WorkingConfig.h"
#include "core/prog4w/LogCurveTable.h"

#include <algorithm>

ProfilePresets MainTabPresets()
{
    // Both words start from a zero dim word with minimum output 1, which is 0.1 % in the tenths
    // used elsewhere; they differ only in the dim-to-off flag.
    const uint16_t off = WithMinOutputPercent(WithDimToOff(0, true), 1);
    const uint16_t min = WithMinOutputPercent(WithDimToOff(0, false), 1);
    return {{
        {870, 120, off, 80, 70},
        {870, 120, min, 80, 70},
        {870, 120, off, 80, 70},
        {870, 120, min, 80, 70},
        {800, 100, off, 80, 70},
    }};
}

namespace {

ProfilePreset CurveWords(const DriverParamBlock& r)
{
    return {r.MaxDimmerThreshold, r.MinDimmerThreshold, r.DimField, r.DriverOnThreshold, r.DriverOffThreshold};
}

unsigned MinOutputLowOf(const DriverModel& m) { return static_cast<unsigned>(std::max(0, MinOutputLow(m))); }
unsigned MinOutputHighOf(const DriverModel& m) { return static_cast<unsigned>(std::max(0, MinOutputHigh(m))); }

}  // namespace

void LoadMainPresets(ProfilePresets& presets, const DriverParamBlock& record, const DriverModel& model)
{
    // Only presets 0..3 take the model's lower minimum-output limit; preset kUserDefined is left
    // for the record's own words.
    for (size_t i = 0; i < 4; ++i)
        presets[i].DimField = WithMinOutputPercent(presets[i].DimField, MinOutputLowOf(model));
    if (record.CurveSel == profile::kUserDefined)
        presets[profile::kUserDefined] = CurveWords(record);
}

QString EnableText(bool on) { return on ? QStringLiteral("Enable") : QStringLiteral("Disable"); }

MainProfileView ComputeMainProfileView(ProfilePresets& presets, const DriverParamBlock& record,
                                       const DriverModel& model)
{
    MainProfileView v;
    const unsigned p = record.CurveSel;
    // A CurveSel above kUserDefined selects no list row but is still treated as user-defined just
    // below.
    v.listRow = p <= profile::kUserDefined ? static_cast<int>(p) : -1;
    v.userDefined = p >= profile::kUserDefined;
    ProfilePreset shown;
    if (v.userDefined) {
        presets[profile::kUserDefined] = CurveWords(record);
        shown = CurveWords(record);
    } else {
        // Reached only when p is below kUserDefined, so the index stays inside the presets.
        shown = presets[p];
    }
    v.maxText = FormatVolts(shown.MaxDimmerThreshold);
    v.minText = FormatVolts(shown.MinDimmerThreshold);
    v.minOutputText = FormatPercent(MinOutputPercent(shown.DimField));
    v.maxRange =
        QString::asprintf("(%0.2f-%0.2f)", profile::kMaxThresholdLow / 100.0, profile::kMaxThresholdHigh / 100.0);
    v.minRange =
        QString::asprintf("(%0.2f-%0.2f)", profile::kMinThresholdLow / 100.0, profile::kMinThresholdHigh / 100.0);
    v.minOutputRange =
        QString::asprintf("(%0.1f-%0.1f)", double(model.MinPercentMinLimit), double(model.MinPercentMaxLimit));
    v.dimToOff = DimToOff(shown.DimField);
    v.showOnThreshold = v.dimToOff;
    v.onText = FormatVolts(shown.DriverOnThreshold);
    v.softStart = FunctionEnabled(record, ExFunction::SoftStart);
    return v;
}

DimmingCurve3w ComputeDimmingCurve3w(const DriverParamBlock& r)
{
    DimmingCurve3w curve;
    const unsigned p = r.CurveSel;
    curve.title = ProfileName(p);
    // DimField holds the minimum output in tenths of a percent; for example, 15 gives a curve
    // floor of 1.5 %.
    const double minPct = MinOutputPercent(r.DimField) / 10.0;
    const double maxU = r.MaxDimmerThreshold;
    const double minU = r.MinDimmerThreshold;
    const double onU = r.DriverOnThreshold;
    const double offU = r.DriverOffThreshold;
    // Profiles 0 and 2 always dim to off, profiles 1 and 3 never do, and user-defined profiles
    // follow the DimField flag.
    const bool dimToOff = p == 0 || p == 2 || (p >= profile::kUserDefined && DimToOff(r.DimField));

    // The log profiles sample the table kLogCurveSize times over x = 0..1000 in 10 mV units (0..10
    // V); dividing a table entry by 400 gives percent.
    if (p == 2 || p == 3) {
        const auto& table = LogCurveTable();
        double minStar = minU;
        curve.up.reserve(kLogCurveSize);
        for (int i = 0; i < kLogCurveSize; ++i) {
            const double x = i * 1000.0 / kLogCurveSize;
            const double volts = i * 10.0 / kLogCurveSize;
            const double t = table[static_cast<size_t>(i)] / 400.0;
            double y = 0;
            // Profile 2 outputs 0 below the on threshold, then the floor, then the table. While
            // the table is still under the floor it holds the floor and moves minStar to that x,
            // so minStar ends at the last sample whose table value was below minPct.
            if (p == 2 && x < onU) {
                y = 0;
            } else if (x <= (p == 2 ? minStar : minU)) {
                y = minPct;
            } else if (x <= maxU) {
                if (p == 3) {
                    // Profile 3 also never drops below the floor, but it keeps the record's own
                    // minimum threshold unchanged.
                    y = std::max(minPct, t);
                } else if (minPct > t) {
                    y = minPct;
                    minStar = x;
                } else {
                    y = t;
                }
            } else {
                y = 100;
            }
            curve.up.emplace_back(volts, y);
            // The down branch is drawn only up to the on threshold: 0 below the off threshold, and
            // the floor between the off and on thresholds.
            if (dimToOff && x <= onU)
                curve.down.emplace_back(volts, x < offU ? 0.0 : minPct);
        }
        if (p == 2)
            curve.movedMinThreshold = static_cast<uint16_t>(TruncateClamped(minStar, 0, 65535));
        return curve;
    }

    // Other profiles use 1000 samples, one per 10 mV, rising linearly from the floor at minU to
    // 100 % at maxU. For example, minU 100, maxU 800 and a 10 % floor give 10 + 350 × 90 / 700 =
    // 55 % at x = 450.
    curve.up.reserve(1000);
    for (int i = 0; i < 1000; ++i) {
        const double x = i;
        const double volts = i / 100.0;
        double y = 0;
        if (dimToOff && x < onU)
            y = 0;
        else if (x <= minU)
            y = minPct;
        else if (x <= maxU)
            y = minPct + (x - minU) * (100.0 - minPct) / (maxU - minU);
        else
            y = 100;
        curve.up.emplace_back(volts, y);
        if (dimToOff && x <= onU)
            curve.down.emplace_back(volts, x < offU ? 0.0 : minPct);
    }
    return curve;
}

DimmingCurve3w DrawDimmingCurve3w(DriverParamBlock& record)
{
    DimmingCurve3w curve = ComputeDimmingCurve3w(record);
    // Only profile 2 sets movedMinThreshold, so drawing any other profile leaves the record
    // unchanged.
    if (curve.movedMinThreshold)
        record.MinDimmerThreshold = *curve.movedMinThreshold;
    return curve;
}

bool SelectMainProfile(DriverParamBlock& record, int row)
{
    // A negative row (no selection) or the profile already selected changes nothing and returns
    // false.
    if (row < 0 || static_cast<unsigned>(row) == record.CurveSel)
        return false;
    record.CurveSel = static_cast<uint16_t>(std::min(row, profile::kUserDefined));
    return true;
}

void SetMainDimToOff(DriverParamBlock& record, ProfilePresets& presets, bool on)
{
    record.DimField = WithDimToOff(record.DimField, on);
    // Preset kUserDefined follows the record after every toggle, whatever profile is currently
    // selected.
    presets[profile::kUserDefined] = CurveWords(record);
}

namespace {

struct FieldRange {
    int low;
    int high;
};

FieldRange RangeOf(ProfileField field, const DriverModel& model)
{
    switch (field) {
    case ProfileField::MaxThreshold:
        return {profile::kMaxThresholdLow, profile::kMaxThresholdHigh};
    case ProfileField::MinThreshold:
        return {profile::kMinThresholdLow, profile::kMinThresholdHigh};
    default:
        break;
    }
    // MinOutput and any other field fall through to the model's minimum-output limits, each raised
    // to at least 0.
    return {static_cast<int>(MinOutputLowOf(model)), static_cast<int>(MinOutputHighOf(model))};
}

int ValueOf(const DriverParamBlock& r, ProfileField field)
{
    switch (field) {
    case ProfileField::MaxThreshold:
        return r.MaxDimmerThreshold;
    case ProfileField::MinThreshold:
        return r.MinDimmerThreshold;
    default:
        break;
    }
    // Any field other than the two thresholds reads the minimum output packed into DimField.
    return static_cast<int>(MinOutputPercent(r.DimField));
}

void Store(DriverParamBlock& r, ProfileField field, int v)
{
    switch (field) {
    case ProfileField::MaxThreshold:
        r.MaxDimmerThreshold = static_cast<uint16_t>(v);
        return;
    case ProfileField::MinThreshold:
        r.MinDimmerThreshold = static_cast<uint16_t>(v);
        return;
    default:
        break;
    }
    r.DimField = WithMinOutputPercent(r.DimField, static_cast<unsigned>(v));
}

// The on and off thresholds are shown on the tab but never edited through these helpers.
bool Editable(ProfileField field)
{
    return field == ProfileField::MaxThreshold || field == ProfileField::MinThreshold
           || field == ProfileField::MinOutput;
}

}  // namespace

bool StepMainField(DriverParamBlock& record, ProfileField field, bool down, const DriverModel& model)
{
    if (!Editable(field))
        return false;  // the on and off threshold spins do nothing
    const FieldRange range = RangeOf(field, model);
    const int before = ValueOf(record, field);
    // At a range end the step is clamped straight back, so the stored value is unchanged and the
    // function returns false; for example, stepping up at kMaxThresholdHigh.
    const int next = ClampRange(before + (down ? -1 : 1), range.low, range.high);
    Store(record, field, next);
    return next != before;
}

QString MainEntryText(ProfileField field, const QString& text)
{
    const QChar unit = field == ProfileField::MinOutput ? QLatin1Char('%') : QLatin1Char('V');
    QString t = text;
    // Everything from the first unit character onwards is dropped, so "8.75V " becomes "8.75"
    // after the trailing blanks are trimmed. Leading blanks stay.
    const qsizetype at = t.indexOf(unit);
    if (at >= 0)
        t.truncate(at);
    while (!t.isEmpty() && t.back().isSpace())
        t.chop(1);
    return t;
}

MainEntry ClassifyMainEntry(ProfileField field, const QString& text)
{
    const QString t = MainEntryText(field, text);
    // Text that consists only of the unit cuts down to empty and is ignored.
    if (t.isEmpty())
        return MainEntry::Ignore;
    const bool complete = field == ProfileField::MinOutput ? IsCompletePercentText(t) : IsCompleteVoltageText(t);
    return complete ? MainEntry::Complete : MainEntry::Pending;
}

bool ApplyMainEntry(DriverParamBlock& record, ProfileField field, const QString& text, const DriverModel& model)
{
    if (!Editable(field))
        return false;
    const auto value = ParseDecimalText(MainEntryText(field, text));
    if (!value)
        return false;
    // Minimum output is stored in tenths of a percent and thresholds in hundredths of a volt. For
    // example, "8.756" gives 875.6 + 0.5 = 876.1, which truncates to 876 before the range clamp.
    const double factor = field == ProfileField::MinOutput ? 10.0 : 100.0;
    const FieldRange range = RangeOf(field, model);
    // The 1000000 bound keeps the scaled value within int before it is clamped to the field's
    // range.
    const long long scaled = TruncateClamped(*value * factor + 0.5, 0, 1000000);
    Store(record, field, static_cast<int>(ClampRange<long long>(scaled, range.low, range.high)));
    return true;
}

std::optional<uint16_t> ParseMainCurrent(const QString& text, const DriverModel& model)
{
    QString t = text;
    while (!t.isEmpty() && t.back().isSpace())
        t.chop(1);
    // Only the exact case "mA" is removed; any blanks between the number and the unit are trimmed
    // next, along with leading blanks.
    if (t.endsWith(QStringLiteral("mA")))
        t.chop(2);
    t = t.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    // Only digits are accepted, so signs, decimal points and inner blanks are all refused.
    for (QChar c : t)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    bool ok = false;
    const qulonglong v = t.toULongLong(&ok);
    // Values above 32 bits are refused. Anything else is clamped into the model's range, whose
    // upper end is raised to the lower end when MaxOutputCurrent is the smaller of the two.
    if (!ok || v > 0xFFFFFFFFull)
        return std::nullopt;
    return static_cast<uint16_t>(
        ClampRange<qulonglong>(v, model.MinOutputCurrent, std::max(model.MinOutputCurrent, model.MaxOutputCurrent)));
}

void CommitMainCurrent(DriverParamBlock& record, const QString& text, const DriverModel& model)
{
    if (const auto v = ParseMainCurrent(text, model))
        record.OutputCurrent[0] = *v;
    // Runs even when parsing fails, so the two current words always end up equal.
    record.OutputCurrent[1] = record.OutputCurrent[0];
}

void SetMainCurrent(DriverParamBlock& record, int milliamps)
{
    record.OutputCurrent[0] = static_cast<uint16_t>(ClampRange(milliamps, 0, 65535));
    record.OutputCurrent[1] = record.OutputCurrent[0];
}

QString FormatMilliamps(unsigned milliamps) { return QStringLiteral("%1mA").arg(milliamps); }

void ClampTakenOverMainValues(DriverParamBlock& record, const DriverModel& model)
{
    SetMainCurrent(record, ClampRange<int>(record.OutputCurrent[0], model.MinOutputCurrent, model.MaxOutputCurrent));
    // The current is clamped for every profile. The thresholds and minimum output are clamped only
    // for user-defined profiles, because profiles 0..3 are shown from their presets rather than
    // from the record.
    if (record.CurveSel < profile::kUserDefined)
        return;
    for (ProfileField field : {ProfileField::MaxThreshold, ProfileField::MinThreshold, ProfileField::MinOutput}) {
        const FieldRange range = RangeOf(field, model);
        Store(record, field, ClampRange(ValueOf(record, field), range.low, range.high));
    }
}
