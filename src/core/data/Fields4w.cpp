/*
 * Builds the table that links each numeric 4-wire settings key to read and write functions on a
 * parameter block and on a database entry, so a format can copy every setting between the two by
 * looping over the rows. Plain and Current make captureless lambdas, which convert to the plain
 * function pointers that Field4w holds. The two DimField rows are written out by hand because both
 * share one block word and each must change only its own bits.
 */
#include "core/data/Fields4w.h"

namespace {

// Member pointers are template arguments so the lambdas need no captures; a capturing lambda could
// not become a Field4w function pointer. The block setter keeps the low 16 bits of the value, so
// 70000 is stored as 4464.
template <auto BlockMember, auto EntryMember>
Field4w Plain(const char* key)
{
    return {key, [](const DriverParamBlock& b) { return uint32_t(b.*BlockMember); },
            [](DriverParamBlock& b, uint32_t v) { b.*BlockMember = static_cast<uint16_t>(v); },
            [](const DatabaseEntry& e) { return e.*EntryMember; },
            [](DatabaseEntry& e, uint16_t v) { e.*EntryMember = v; }};
}

// The index is fixed at compile time for the same reason, giving each of the two OutputCurrent
// entries its own row.
template <size_t I>
Field4w Current(const char* key)
{
    return {key, [](const DriverParamBlock& b) { return uint32_t(b.OutputCurrent[I]); },
            [](DriverParamBlock& b, uint32_t v) { b.OutputCurrent[I] = static_cast<uint16_t>(v); },
            [](const DatabaseEntry& e) { return e.OutputCurrent[I]; },
            [](DatabaseEntry& e, uint16_t v) { e.OutputCurrent[I] = v; }};
}

}  // namespace

const std::array<Field4w, 9>& Fields4w()
{
    // A function-local static is built on the first call only, so every caller gets a reference to
    // the same array. In the DimtoOFF row any nonzero value sets bit 0, so writing 5 to a block
    // stores 1 and leaves bits 1..15 as they were.
    static const std::array<Field4w, 9> fields = {
        Current<0>("OutputCurrent_x1mA[0]"),
        Current<1>("OutputCurrent_x1mA[1]"),
        Plain<&DriverParamBlock::CurveSel, &DatabaseEntry::CurveSel>("CurveSel"),
        Plain<&DriverParamBlock::MaxDimmerThreshold, &DatabaseEntry::MaxDimmerThreshold>("MaxDimmerThreshold_x10mV"),
        Plain<&DriverParamBlock::MinDimmerThreshold, &DatabaseEntry::MinDimmerThreshold>("MinDimmerThreshold_x10mV"),
        // Bits 1..10 of DimField; a wider value keeps its low 10 bits in a block.
        Field4w{"MinOutputPercent", [](const DriverParamBlock& b) { return uint32_t(MinOutputPercent(b.DimField)); },
                [](DriverParamBlock& b, uint32_t v) { b.DimField = WithMinOutputPercent(b.DimField, v & 0x3FFu); },
                [](const DatabaseEntry& e) { return e.MinOutputPercent; },
                [](DatabaseEntry& e, uint16_t v) { e.MinOutputPercent = v; }},
        // Bit 0 of DimField.
        Field4w{kDimToOffKey4w, [](const DriverParamBlock& b) { return DimToOff(b.DimField) ? 1u : 0u; },
                [](DriverParamBlock& b, uint32_t v) { b.DimField = WithDimToOff(b.DimField, v != 0); },
                [](const DatabaseEntry& e) { return e.DimtoOFF; },
                [](DatabaseEntry& e, uint16_t v) { e.DimtoOFF = v; }},
        Plain<&DriverParamBlock::DriverOnThreshold, &DatabaseEntry::DriverOnThreshold>("DriverOnThreshold_x10mV"),
        Plain<&DriverParamBlock::DriverOffThreshold, &DatabaseEntry::DriverOffThreshold>("DriverOffThreshold_x10mV"),
    };
    return fields;
}
