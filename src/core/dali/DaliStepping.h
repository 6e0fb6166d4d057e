#pragma once

// How the sliders of the DALI device pages move. Each rule takes the value the
// slider stands for now (p), what the user did (code) and, for a thumb drag,
// the reported position, and gives the new value. The end-of-scroll code
// changes nothing.
namespace Dali {

enum class ScrollCode { LineLeft, LineRight, PageLeft, PageRight, LeftEnd, RightEnd, Thumb, EndScroll };

// An arc power level 0..254.
int StepLevel(int p, ScrollCode code, int reported);
// The minimum level: at least 1 and at most the maximum level.
int StepMinimumLevel(int p, ScrollCode code, int reported, int maximum);
// The maximum level: at least the minimum level.
int StepMaximumLevel(int p, ScrollCode code, int reported, int minimum);
// Power-on and system failure levels: above the maximum gives the maximum, below the minimum gives 0.
int StepBoundLevel(int p, ScrollCode code, int reported, int minimum, int maximum);
// Fade time code 0..15, fade rate code 1..15, fast fade time code 1..27.
int StepFadeTime(int p, ScrollCode code, int reported);
int StepFadeRate(int p, ScrollCode code, int reported);
int StepFastFade(int p, ScrollCode code, int reported);
// A colour temperature slider in kelvin between two limits (in either order):
// steps of 100 and 500, the ends at the limits, the result rounded to whole
// hundreds and kept within the limits.
int StepKelvin(int p, ScrollCode code, int reported, int limitA, int limitB);

}  // namespace Dali
