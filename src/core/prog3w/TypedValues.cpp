/*
 * Parses and narrows values typed into the 3-wire edits. LeadingInteger reads a C-style leading
 * integer, WholeDecimal accepts only a plain decimal that fills the text, and TruncateClamped
 * turns a double into a bounded integer.
 */
#include "core/prog3w/TypedValues.h"

#include <QLocale>

#include <climits>
#include <cmath>

int LeadingInteger(const QString& text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n
           && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t') || text[i] == QLatin1Char('\n')
               || text[i] == QLatin1Char('\r') || text[i] == QLatin1Char('\v') || text[i] == QLatin1Char('\f')))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    long long value = 0;
    for (; i < n && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'); ++i) {
        value = value * 10 + (text[i].unicode() - '0');
        // Saturating at INT_MAX + 1 keeps the long long from overflowing and lets "-2147483648"
        // negate to exactly INT_MIN, while the clamp below brings a positive overflow to INT_MAX.
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        value = -value;
    return static_cast<int>(ClampRange<long long>(value, INT_MIN, INT_MAX));
}

std::optional<double> WholeDecimal(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    // Digits, one point, a sign in front: what a person types as a number.
    int dots = 0;
    int digits = 0;
    // A second point fails the count test and falls through to rejection, and a sign is allowed
    // only at index 0, so exponents, separators and words such as "inf" never reach the
    // conversion.
    for (qsizetype i = 0; i < t.size(); ++i) {
        const QChar c = t[i];
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            ++digits;
        else if (c == QLatin1Char('.') && ++dots == 1)
            continue;
        else if (i == 0 && (c == QLatin1Char('+') || c == QLatin1Char('-')))
            continue;
        else
            return std::nullopt;
    }
    if (digits == 0)
        return std::nullopt;
    bool ok = false;
    // The C locale reads '.' as the decimal point whatever the user's locale is.
    const double v = QLocale::c().toDouble(t, &ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

long long TruncateClamped(double v, long long low, long long high)
{
    if (std::isnan(v))
        return low;
    // Comparing before the cast keeps out-of-range values, infinities included, away from an
    // undefined conversion.
    if (v <= static_cast<double>(low))
        return low;
    if (v >= static_cast<double>(high))
        return high;
    return static_cast<long long>(v);
}
