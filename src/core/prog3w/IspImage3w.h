#pragma once

#include "core/data/DriverCatalogue.h"
#include "core/fw/FirmwareImageHeader.h"
#include "core/link/Commands.h"

#include <QByteArray>
#include <QString>
#include <QTimeZone>

#include <optional>

// The ISP tab's rules for a driver firmware image and for what the 3-wire
// programmer reports about the image it stores.

// A path is taken when it ends in ".bin" (lower case, as the images are
// named) and has at least 4 characters.
bool IspImagePathAccepted(const QString& path);

struct IspImageCheck {
    enum class Result { Accepted, UnknownModel, TooLarge, NoHeader };
    Result result = Result::NoHeader;
    QString
        modelText;  // the model field: ModelName, "Unknow Driver Model", "Size out of range", "FirmwareFile Invalid"
    std::optional<FirmwareImageHeader> header;
    DriverModel model;      // the catalogue entry when Accepted
    QString versionText;    // "%d.%d" when a header was found
    QString buildTimeText;  // "%Y-%m-%d %H:%M:%S" when the header has a build time, else empty
};
// Checks the bytes of an image file: size (at most 14848 bytes), header, model.
IspImageCheck InspectIspImage(const QByteArray& bytes, const DriverCatalogue& catalogue,
                              const QTimeZone& zone = QTimeZone::systemTimeZone());

// The read-back field after "UpLoad From Kvprog": "Upload failed!" when the
// command failed, "Upload infomation is not valid!\r\n" for a model not in the
// catalogue, else the firmware lines and/or "Config is valid!\r\n".
QString StoredImageText(int commandResult, const StoredImageInfo& info, const DriverCatalogue& catalogue,
                        const QTimeZone& zone = QTimeZone::systemTimeZone());
