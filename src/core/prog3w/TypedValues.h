#pragma once

#include <QString>

#include <optional>

// How the 3-wire tabs read what is typed into their edits.

// Read like C's atoi: leading blanks, an optional sign, then the digits up to
// the first other character. Text that does not start with a number gives 0;
// a number too large for an int ends at the int's limit.
int LeadingInteger(const QString& text);

// A decimal number that uses the whole text (blanks around it allowed); empty
// when there is text left over, no number at all, or the number does not fit
// a double.
std::optional<double> WholeDecimal(const QString& text);

// Clamps v into [low, high]; when high < low the low bound wins.
template <typename T>
constexpr T ClampRange(T v, T low, T high)
{
    if (high < low)
        high = low;
    return v < low ? low : (v > high ? high : v);
}

// The value of a finite double clamped into [low, high] and only then
// narrowed (truncated towards zero); NaN gives low.
long long TruncateClamped(double v, long long low, long long high);

// A typed decimal scaled to device units before it is truncated: value ×
// factor, nudged by a millionth so that a value typed exactly ("0.29" × 100)
// is not cut below itself by its binary representation (28.999...).
inline double ScaledTyped(double value, double factor) { return value * factor + 1e-6; }
