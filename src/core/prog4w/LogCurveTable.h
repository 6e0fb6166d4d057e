#pragma once

#include <array>
#include <cstdint>

// The logarithmic 0-10V dimming table shared by the 4-wire profile editor and
// the 3-wire main tab: entry i is the output at input step i (input voltage
// i x 10 / 512 V) in units of 1/400 % (40000 = 100 %). Entry 0 is 0, entry 1
// is 120, entries never decrease and are 40000 from 400 on. Between its fixed
// points the table grows geometrically (about 1.43 % per step up to entry 250
// and about 1.52 % above), the way the drivers' own firmware dims.
inline constexpr int kLogCurveSize = 512;
inline constexpr uint16_t kLogCurveFull = 40000;

const std::array<uint16_t, kLogCurveSize>& LogCurveTable();
