/*
 * Builds the display strings of the 3-wire page from a driver's parameter block, its catalogue
 * model and the programmer's state. DriverDetailsTexts3w starts from NoDriverDetails and fills the
 * fields it knows. It adds the on-time, start counter and temperature events only when the model's
 * flag for each equals 1. FormatBuildTime is used both here and by the ISP texts.
 */
#include "core/prog3w/PageTexts3w.h"

#include "core/prog4w/DimmingProfile.h"

#include <QDateTime>

DriverDetails DriverDetailsTexts3w(const DriverParamBlock& d, const DriverModel& model, const QTimeZone& zone)
{
    DriverDetails t = NoDriverDetails();
    t.modelName = model.ModelName;
    t.uid = FormatUid(d.UID);
    t.operatingCurrent = FormatCurrentWithLimit(d.OutputCurrent[0], model);
    t.maxOutputVoltage = QStringLiteral("%1V").arg(model.MaxOutVoltage);
    t.hardwareRevision = FormatVersion(d.HardwareVersion);
    // The firmware text is the model name, then "(V:", the version and ") ", then the build time
    // when that is nonzero.
    t.firmwareRevision = model.ModelName + QStringLiteral("(V:%1) ").arg(FormatVersion(d.FirmwareVersion));
    if (d.FirmwareBuildTime != 0)
        t.firmwareRevision += FormatBuildTime(d.FirmwareBuildTime, zone);
    t.function = ProfileName(d.CurveSel);
    t.showOnTime = model.ShowOnTime == 1;
    t.showStartCounter = model.ShowStartCounter == 1;
    t.showTemperatureEvent = model.ShowTemperatureEvent == 1;
    // OnTime is kept in seconds; for example, 5400 is shown as "1.5 Hour".
    if (t.showOnTime)
        t.onTime = QString::asprintf("%.1f Hour", d.OnTime / 3600.0);
    if (t.showStartCounter)
        t.startCounter = QString::number(d.StartCounter);
    if (t.showTemperatureEvent)
        t.temperatureEvent = QString::number(d.TemperatureEvents);
    return t;
}

QString FormatBuildTime(uint32_t secondsSinceEpoch, const QTimeZone& zone)
{
    // The value counts seconds from 1970-01-01 UTC and is shown in the given zone, so the same
    // stored time can read differently in different zones.
    return QDateTime::fromSecsSinceEpoch(secondsSinceEpoch, zone).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString ProgrammerStatusText3w(bool attached, uint16_t firmware)
{
    return attached ? QStringLiteral("KvProg V%1 Attached").arg(firmware) : QStringLiteral("KvProg Detached");
}

QString ProgrammerFirmwareOfferText(uint16_t firmware)
{
    return QStringLiteral(
               "KvProg-3Wire firmware version is V%1.\r\n\r\nFor better user experience, please update to the latest "
               "firmware version.\r\n\r\nClick OK to start firmware update.")
        .arg(firmware);
}

QString DriverEventLine3w(const QString& modelName, const QString& uidText, const QString& suffix)
{
    // uidText is inserted unchanged after "0x"; no formatting happens here.
    return modelName + QStringLiteral("(UID:0x") + uidText + QStringLiteral(")") + suffix;
}

QString UnknownPowerIdLine(uint16_t powerId)
{
    return QStringLiteral("PowerID:%1 is not valid, please check the driver.").arg(powerId);
}
