#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

class Prompts;

// One model of the driver catalogue ("Driver.kv"). Copied by value.
struct DriverModel {
    uint16_t PowerID = 0;  // 0xFFFF: unresolved model
    QString ModelName;
    uint16_t MaxOutVoltage = 0;       // V, display only
    uint16_t MinOutputCurrent = 0;    // mA
    uint16_t MaxOutputCurrent = 0;    // mA
    float MinPercentMinLimit = 0.0f;  // percent
    float MinPercentMaxLimit = 0.0f;  // percent
    int32_t ShowOnTime = 0;
    int32_t ShowStartCounter = 0;
    int32_t ShowTemperatureEvent = 0;
    // 3-wire only
    int32_t IspEnable = 0;
    int32_t OtpEnable = 0;
    int32_t ExNtcEnable = 0;
    int32_t LightSensorEnable = 0;
    int32_t SwEnable = 0;
    int32_t TimerDimmingEnable = 0;
    int32_t EolEnable = 0;
    int32_t CloEnable = 0;

    bool operator==(const DriverModel&) const = default;

    // The record a failed LookupModelInFile leaves: PowerID 0xFFFF, "Unknow", zeros.
    static DriverModel unresolved();
};

// Ordered by ascending PowerID, one record per PowerID. The index of a model is
// its row in the pages' "Model Select" combo box.
using DriverCatalogue = std::vector<DriverModel>;

// FourWire: PowerIDs 1..99, information flags only. ThreeWire: 1000..1099 with
// the feature flags.
enum class CatalogueFamily { FourWire, ThreeWire };

constexpr qint64 kMaxCatalogueBytes = 1048576;

// ModuleDirectory() + "/Driver.kv".
QString CataloguePath();

// Loads the catalogue of a family from CataloguePath(). A missing file shows
// "Driver Info file not found!" and fails; an empty, oversized, unparsable or
// wrongly shaped file (wrong "Vendor", values of the wrong JSON type) fails
// without a message. On failure *catalogue is left as it was.
bool LoadCatalogue(CatalogueFamily family, DriverCatalogue* catalogue, Prompts& prompts);
// The same from the file's bytes (no size check, no message).
bool ParseCatalogue(const QByteArray& bytes, CatalogueFamily family, DriverCatalogue* catalogue);

// The values a catalogue may hold: a model outside them cannot be a real driver
// and would offer the user settings no driver takes.
struct CataloguePlausibility {
    static constexpr int kMaxNameLength = 64;         // characters of "ModelName" (a folder and file name too)
    static constexpr uint32_t kMaxVoltage = 1000;     // "MaxOutVoltage_V", 1..
    static constexpr uint32_t kMaxCurrentMa = 10000;  // both currents, 1.., minimum <= maximum
    static constexpr double kMaxPercent = 100.0;      // both limits, 0.., lower <= upper
};

// The check a downloaded catalogue passes before it may replace Driver.kv:
// 1 to kMaxCatalogueBytes bytes of JSON (comments allowed) whose root object
// has "Vendor" equal to "Korvani" and a non-empty "SubFolder" array in which
// every element has a "PowerID" member, whose low 16 bits are 0 in the last
// element and in no other. Beyond that, the file must load for both families
// exactly as LoadCatalogue reads it, and every model before the last element
// must hold plausible values (CataloguePlausibility): a PowerID of 16 bits, a
// name of 1..64 characters without control characters, whole numbers in range
// for voltage and currents, percentages within 0..100, flags that are booleans
// (or 0 and 1). Never throws. *why names the first fault.
bool CheckDownloadedCatalogue(const QByteArray& bytes, QString* why = nullptr);

// Linear search. When not found: false, index 0 and the first record (if any).
bool FindModel(const DriverCatalogue& catalogue, uint16_t powerId, int* index);
bool FindModel(const DriverCatalogue& catalogue, uint16_t powerId, DriverModel* model);
bool FindModel(const DriverCatalogue& catalogue, uint16_t powerId, DriverModel* model, int* index);

// Reads the catalogue file and returns the first element whose "PowerID" is
// powerId (any range), with the name, limits and the three information flags.
// *model is reset to DriverModel::unresolved() first. Elements without a
// "PowerID" are skipped; PowerID 0 ends the search. A missing file shows
// "Driver Info file not found!".
bool LookupModelInFile(uint16_t powerId, DriverModel* model, Prompts& prompts);
bool LookupModelInBytes(const QByteArray& bytes, uint16_t powerId, DriverModel* model);
