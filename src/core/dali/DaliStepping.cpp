/*
 * Turns a scroll action on a DALI device page slider into the slider's new value. Move applies one
 * step table: a line step of 1, a page step with a floor, the two ends and the thumb position.
 * Each Step function gives Move its own Steps, then clamps or bounds the result to its range.
 * Every function returns p unchanged for EndScroll.
 */
#include "core/dali/DaliStepping.h"

#include <algorithm>

namespace Dali {

namespace {

// Line steps of 1, page steps of `page`; a page step left from `floorAt` or
// below lands on `pageFloor`.
struct Steps {
    // The defaults describe an arc level: page 10, floor at 9, ends 0 and 254.
    int page = 10;
    int floorAt = 9;
    int pageFloor = 0;
    int leftEnd = 0;
    int rightEnd = 254;
};

int Move(int p, ScrollCode code, int reported, const Steps& s)
{
    switch (code) {
    case ScrollCode::LineLeft:
        return p - 1;
    case ScrollCode::LineRight:
        return p + 1;
    case ScrollCode::PageLeft:
        // Example with the defaults: a page left from 9 lands on 0 instead of -1, and from 15 on
        // 5.
        return p <= s.floorAt ? s.pageFloor : p - s.page;
    case ScrollCode::PageRight:
        return p + s.page;
    case ScrollCode::LeftEnd:
        return s.leftEnd;
    case ScrollCode::RightEnd:
        return s.rightEnd;
    case ScrollCode::Thumb:
        return reported;
    case ScrollCode::EndScroll:
        break;
    }
    return p;
}

}  // namespace

int StepLevel(int p, ScrollCode code, int reported)
{
    if (code == ScrollCode::EndScroll)
        return p;
    // Example: p 250 with PageRight gives 260, clamped to 254.
    return std::clamp(Move(p, code, reported, Steps{}), 0, 254);
}

int StepMinimumLevel(int p, ScrollCode code, int reported, int maximum)
{
    if (code == ScrollCode::EndScroll)
        return p;
    const int top = std::min(maximum, 254);
    int r = Move(p, code, reported, Steps{10, 9, 0, 1, top});
    // Example: maximum 254, p 250 with PageRight gives 260, which becomes 254.
    if (r >= 255)
        r = top;
    r = std::max(r, 1);
    // Example: maximum 200, p 195 with PageRight gives 205, which is capped at 200.
    return std::min(r, maximum);
}

int StepMaximumLevel(int p, ScrollCode code, int reported, int minimum)
{
    if (code == ScrollCode::EndScroll)
        return p;
    // A page left from 9 or below lands on 1; the minimum is applied after the clamp.
    const int r = std::clamp(Move(p, code, reported, Steps{10, 9, 1, 0, 254}), 0, 254);
    return std::max(r, minimum);
}

int StepBoundLevel(int p, ScrollCode code, int reported, int minimum, int maximum)
{
    if (code == ScrollCode::EndScroll)
        return p;
    int r = StepLevel(p, code, reported);
    if (r > maximum)
        r = maximum;
    // Below the minimum gives 0, not the minimum; e.g. minimum 20, p 25 with PageLeft gives 15,
    // then 0.
    if (r < minimum)
        r = 0;
    return r;
}

int StepFadeTime(int p, ScrollCode code, int reported)
{
    if (code == ScrollCode::EndScroll)
        return p;
    // Steps of 3; a page left from 2 or below lands on 0.
    return std::clamp(Move(p, code, reported, Steps{3, 2, 0, 0, 15}), 0, 15);
}

int StepFadeRate(int p, ScrollCode code, int reported)
{
    if (code == ScrollCode::EndScroll)
        return p;
    // A page left from 3 or below lands on 1, e.g. from 3 to 1 rather than 0.
    return std::clamp(Move(p, code, reported, Steps{3, 3, 1, 1, 15}), 1, 15);
}

int StepFastFade(int p, ScrollCode code, int reported)
{
    if (code == ScrollCode::EndScroll)
        return p;
    // Example: p 26 with PageRight gives 29, clamped to 27.
    return std::clamp(Move(p, code, reported, Steps{3, 3, 1, 1, 27}), 1, 27);
}

int StepKelvin(int p, ScrollCode code, int reported, int limitA, int limitB)
{
    if (code == ScrollCode::EndScroll)
        return p;
    // Limits read from a record may come in either order.
    const int low = std::min(limitA, limitB);
    const int high = std::max(limitA, limitB);
    int r = p;
    switch (code) {
    case ScrollCode::LineLeft:
        // At 100 or below a line left keeps p.
        r = p > 100 ? p - 100 : p;
        break;
    case ScrollCode::LineRight:
        r = p + 100;
        break;
    case ScrollCode::PageLeft:
        // Below 500 a page left gives 0, which the final clamp lifts to the lower limit.
        r = p < 500 ? 0 : p - 500;
        break;
    case ScrollCode::PageRight:
        r = p + 500;
        break;
    case ScrollCode::LeftEnd:
        r = low;
        break;
    case ScrollCode::RightEnd:
        r = high;
        break;
    case ScrollCode::Thumb:
        r = reported;
        break;
    case ScrollCode::EndScroll:
        break;
    }
    // Rounds half up to whole hundreds, and negatives count as 0; e.g. 2749 gives 2700 and 2750
    // gives 2800.
    r = (std::max(r, 0) + 50) / 100 * 100;
    return std::clamp(r, low, high);
}

}  // namespace Dali
