#pragma once

#include "core/data/DriverCatalogue.h"
#include "core/data/DriverParamBlock.h"
#include "core/session/DriverDetails.h"

#include <QString>
#include <QTimeZone>

#include <cstdint>

// The texts of the 3-wire page: driver details, programmer status and the
// event-log lines it writes.

// The details of a driver just read, with its catalogue model. Nothing in the
// block is changed for showing it.
DriverDetails DriverDetailsTexts3w(const DriverParamBlock& driver, const DriverModel& model,
                                   const QTimeZone& zone = QTimeZone::systemTimeZone());

// "%Y-%m-%d %H:%M:%S" of seconds since 1970-01-01 UTC in the given zone.
QString FormatBuildTime(uint32_t secondsSinceEpoch, const QTimeZone& zone = QTimeZone::systemTimeZone());

// "KvProg V%d Attached" / "KvProg Detached"
QString ProgrammerStatusText3w(bool attached, uint16_t firmware);
// The firmware update offer for a programmer whose firmware number is 4 or lower.
constexpr uint16_t kLastOldProgrammerFirmware = 4;
QString ProgrammerFirmwareOfferText(uint16_t firmware);

// "<model>(UID:0x<uid>)<suffix>", the form of every per-driver event line:
// suffix " Driver Connect!", " Driver Disconnect!", " ISP Start...\r\n", ...
QString DriverEventLine3w(const QString& modelName, const QString& uidText, const QString& suffix);
// "PowerID:%d is not valid, please check the driver."
QString UnknownPowerIdLine(uint16_t powerId);
