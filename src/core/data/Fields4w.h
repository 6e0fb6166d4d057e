#pragma once

#include "core/data/ConfigDatabase.h"
#include "core/data/DriverParamBlock.h"

#include <array>
#include <cstdint>

// The numeric settings members of a 4-wire configuration, as the configuration
// file, the database entry and the production export spell them: one row per
// key with the field it maps to in a parameter block and in a database entry.
// "PowerID", "ModelName" (and the database's "Description" and "GenTime") are
// handled by each format apart.
struct Field4w {
    const char* key;
    uint32_t (*fromBlock)(const DriverParamBlock& block);
    void (*toBlock)(DriverParamBlock& block, uint32_t value);
    uint16_t (*fromEntry)(const DatabaseEntry& entry);
    void (*toEntry)(DatabaseEntry& entry, uint16_t value);
};

constexpr const char* kDimToOffKey4w = "DimtoOFF";  // a boolean in a configuration file, 0 or 1 in the database

// "OutputCurrent_x1mA[0]", "OutputCurrent_x1mA[1]", "CurveSel", "MaxDimmerThreshold_x10mV",
// "MinDimmerThreshold_x10mV", "MinOutputPercent", "DimtoOFF", "DriverOnThreshold_x10mV",
// "DriverOffThreshold_x10mV".
const std::array<Field4w, 9>& Fields4w();
