/*
 * Builds the driver detail texts for a 4-wire driver from its parameter block and catalogue model,
 * or the placeholder texts used while no driver is found.
 */
#include "core/session/DriverDetails.h"

#include "core/prog4w/DimmingProfile.h"

DriverDetails DriverDetailsTexts4w(const DriverParamBlock& d, const DriverModel& model, bool markLimits)
{
    DriverDetails t;
    t.modelName = model.ModelName;
    t.uid = FormatUid(d.UID);
    // Only the first output current is shown; markLimits picks the form that appends a limit mark.
    t.operatingCurrent =
        markLimits ? FormatCurrentWithLimit(d.OutputCurrent[0], model) : QStringLiteral("%1mA").arg(d.OutputCurrent[0]);
    t.maxOutputVoltage = QStringLiteral("%1V").arg(model.MaxOutVoltage);
    t.hardwareRevision = FormatVersion(d.HardwareVersion);
    t.firmwareRevision = FormatVersion(d.FirmwareVersion);
    t.function = ProfileName(d.CurveSel);
    // OnTime is taken as seconds and shown in hours with one decimal: 5400 gives "1.5 Hour".
    t.onTime = QString::asprintf("%.1f Hour", d.OnTime / 3600.0);
    t.startCounter = QString::number(d.StartCounter);
    t.temperatureEvent = QString::number(d.TemperatureEvents);
    t.showOnTime = model.ShowOnTime != 0;
    t.showStartCounter = model.ShowStartCounter != 0;
    t.showTemperatureEvent = model.ShowTemperatureEvent != 0;
    return t;
}

DriverDetails NoDriverDetails()
{
    DriverDetails t;
    const QString dash = QStringLiteral("-");
    t.modelName = QStringLiteral("Searching for driver");
    // The three show flags keep their false defaults here.
    t.uid = t.operatingCurrent = t.maxOutputVoltage = t.hardwareRevision = t.firmwareRevision = t.function = dash;
    t.onTime = t.startCounter = t.temperatureEvent = dash;
    return t;
}
