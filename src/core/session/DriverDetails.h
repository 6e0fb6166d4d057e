#pragma once

#include "core/data/DriverCatalogue.h"
#include "core/data/DriverParamBlock.h"

#include <QString>

// The texts of the "driver details" fields every programmer page shows, made
// from a block and its catalogue model. Nothing in the block is changed for
// showing it (a profile number beyond the list shows "-").
struct DriverDetails {
    QString modelName;
    QString uid;
    QString operatingCurrent;
    QString maxOutputVoltage;
    QString hardwareRevision;
    QString firmwareRevision;
    QString function;  // the 0-10V profile name, "-" above 4
    QString onTime;
    QString startCounter;
    QString temperatureEvent;
    bool showOnTime = false;
    bool showStartCounter = false;
    bool showTemperatureEvent = false;
};

// A 4-wire driver: "%dmA" of the operating current, with "(OverLimit)" or
// "(UnderLimit)" when markLimits and outside the model's range; versions "%d.%d".
DriverDetails DriverDetailsTexts4w(const DriverParamBlock& driver, const DriverModel& model, bool markLimits);
// No driver: "Searching for driver" and "-" in every other field.
DriverDetails NoDriverDetails();
