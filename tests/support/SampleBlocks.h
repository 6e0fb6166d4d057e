#pragma once

#include "core/data/DriverParamBlock.h"
#include "core/sim/SimDriver.h"

#include <cstdint>

// Sample driver blocks and simulated drivers shared by the tests.
namespace sample {

// A simulated 4-wire driver of model `powerId` whose UID ends in n ("4B56345700000001" for n = 1).
SimDriverSpec Driver4w(uint32_t n, uint16_t powerId = 1);
// The same UID pattern the production tests use ("4B56504D...").
SimDriverSpec ProductionDriver(uint32_t n);
// A simulated 3-wire driver of model `powerId` whose UID ends in n.
SimDriverSpec Driver3w(uint32_t n, uint16_t powerId = 1000);

// Settings that differ from what a fresh simulated 4-wire driver holds: 700 mA,
// log profile with dim to off, 9.00 V / 1.00 V, 1.0 % minimum, on/off 0.85 V / 0.75 V.
DriverParamBlock LotSettings4w();
// The block a simulated driver made from `setup` reports.
DriverParamBlock BlockOf(const SimDriverSpec& setup);
// A driver set-up whose settings bytes are those of `settings` (bytes 26 on).
SimDriverSpec WithSettings(SimDriverSpec setup, const DriverParamBlock& settings, ProgrammerFamily family);

}  // namespace sample
