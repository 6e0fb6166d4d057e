/*
 * Checks a firmware image file read from disk, and turns the programmer's report on its stored
 * image into text. InspectIspImage stops at the first stage that fails: size, then header, then
 * catalogue model. Each stage sets both the result and the model text. The version and build-time
 * texts are filled as soon as a header is found, so they stay filled even when the model is
 * unknown. StoredImageText checks the command result first, then the stored model, and only then
 * the flag bits.
 */
#include "core/prog3w/IspImage3w.h"

#include "core/data/DriverParamBlock.h"
#include "core/link/Transaction.h"
#include "core/prog3w/PageTexts3w.h"

bool IspImagePathAccepted(const QString& path) { return path.size() >= 4 && path.endsWith(QStringLiteral(".bin")); }

IspImageCheck InspectIspImage(const QByteArray& bytes, const DriverCatalogue& catalogue, const QTimeZone& zone)
{
    IspImageCheck check;
    // The size test runs first, so FindFirmwareImageHeader never scans a buffer larger than
    // kMaxImageSize. An image of exactly that size passes.
    if (static_cast<size_t>(bytes.size()) > FirmwareImageHeader::kMaxImageSize) {
        check.result = IspImageCheck::Result::TooLarge;
        check.modelText = QStringLiteral("Size out of range");
        return check;
    }
    check.header =
        FindFirmwareImageHeader(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size()));
    if (!check.header) {
        check.result = IspImageCheck::Result::NoHeader;
        check.modelText = QStringLiteral("FirmwareFile Invalid");
        return check;
    }
    check.versionText = FormatVersion(check.header->version);
    // A build time of 0 leaves buildTimeText empty instead of formatting the epoch itself.
    if (check.header->buildTime != 0)
        check.buildTimeText = FormatBuildTime(check.header->buildTime, zone);
    if (FindModel(catalogue, check.header->powerId, &check.model)) {
        check.result = IspImageCheck::Result::Accepted;
        check.modelText = check.model.ModelName;
    } else {
        check.result = IspImageCheck::Result::UnknownModel;
        check.modelText = QStringLiteral("Unknow Driver Model");
        // Reset so that check.model holds a default entry whenever the result is not Accepted,
        // whatever FindModel left in it.
        check.model = DriverModel{};
    }
    return check;
}

QString StoredImageText(int commandResult, const StoredImageInfo& info, const DriverCatalogue& catalogue,
                        const QTimeZone& zone)
{
    if (commandResult != kDataOk)
        return QStringLiteral("Upload failed!");
    DriverModel model;
    if (!FindModel(catalogue, info.model, &model))
        return QStringLiteral("Upload infomation is not valid!\r\n");
    QString text;
    // Bit 0x02 of flags marks a valid firmware and bit 0x01 a valid config. With both bits set,
    // the firmware lines come first and the config line follows. With neither bit set, only the
    // single "not valid" line is written.
    if (info.flags & 0x02) {
        text += QStringLiteral("Firmware is valid, Model:%1\r\n").arg(model.ModelName);
        text += QStringLiteral("BinName:%1\r\n").arg(info.name);
        text += QStringLiteral("CompileTime:%1\r\n").arg(FormatBuildTime(info.compiled, zone));
        text += QStringLiteral("FirmwareVersion:%1\r\n").arg(FormatVersion(info.version));
    }
    if (info.flags & 0x01)
        text += QStringLiteral("Config is valid!\r\n");
    if ((info.flags & 0x03) == 0)
        text += QStringLiteral("Firmware and config are not valid!\r\n");
    return text;
}
