/*
 * Builds simulated driver set-ups and parameter blocks for tests. Each driver spec starts from the
 * simulator's default for its wiring and gets a UID made of a four-byte prefix and a serial
 * number.
 */
#include "support/SampleBlocks.h"

namespace sample {

namespace {
// The serial fills the last four bytes, most significant first: n = 1 gives 00 00 00 01, and n =
// 0x0102 gives 00 00 01 02.
SimUid Uid(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint32_t n)
{
    return {a,
            b,
            c,
            d,
            static_cast<uint8_t>(n >> 24),
            static_cast<uint8_t>(n >> 16),
            static_cast<uint8_t>(n >> 8),
            static_cast<uint8_t>(n)};
}
}  // namespace

SimDriverSpec Driver4w(uint32_t n, uint16_t powerId)
{
    SimDriverSpec setup = SimDriver::DefaultSpec4Wire();
    setup.powerId = powerId;
    setup.uid = Uid(0x4B, 0x56, 0x34, 0x57, n);
    return setup;
}

SimDriverSpec ProductionDriver(uint32_t n)
{
    SimDriverSpec setup = SimDriver::DefaultSpec4Wire();
    setup.uid = Uid(0x4B, 0x56, 0x50, 0x4D, n);
    return setup;
}

SimDriverSpec Driver3w(uint32_t n, uint16_t powerId)
{
    SimDriverSpec setup = SimDriver::DefaultSpec3Wire();
    setup.powerId = powerId;
    setup.uid = Uid(0x4B, 0x56, 0x33, 0x57, n);
    return setup;
}

DriverParamBlock LotSettings4w()
{
    DriverParamBlock b;
    b.OutputCurrent = {700, 700};
    b.CurveSel = 2;
    b.MaxDimmerThreshold = 900;
    b.MinDimmerThreshold = 100;
    b.DimField = WithDimToOff(WithMinOutputPercent(0, 10), true);
    b.DriverOnThreshold = 85;
    b.DriverOffThreshold = 75;
    return b;
}

DriverParamBlock BlockOf(const SimDriverSpec& setup)
{
    const SimDriver driver(setup);
    // Builds a driver from the set-up and decodes its memory, so the block holds exactly what that
    // simulated driver reports.
    return DriverParamBlock::fromBytes(driver.memory().data(), static_cast<int>(driver.memory().size()));
}

SimDriverSpec WithSettings(SimDriverSpec setup, const DriverParamBlock& settings, ProgrammerFamily family)
{
    // The family is passed on so the settings bytes use that programmer family's layout.
    const QByteArray bytes = SettingsBytes(settings, family);
    setup.settings.assign(bytes.begin(), bytes.end());
    return setup;
}

}  // namespace sample
