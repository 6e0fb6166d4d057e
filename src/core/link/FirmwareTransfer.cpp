/*
 * Builds the three firmware families, each binding a link to a begin, block and finish command
 * plus the code that means success, and sends a whole image through any of them.
 * TransferFirmwareImage pads the image to a multiple of 4, sums its bytes, calls begin with length
 * and sum, sends 48-byte blocks with progress reports and a stop check before each, then calls
 * finish. The family lambdas hold the link by reference, so the link must outlive the family.
 */
#include "core/link/FirmwareTransfer.h"

#include "core/app/LogCategories.h"
#include "core/link/Commands.h"
#include "core/link/PumpWait.h"
#include "core/link/Transaction.h"

#include <algorithm>

namespace {
constexpr uint32_t kBlock = cmd::kMaxImageBlock;
// The per-block share is sized so progress creeps towards 98 and only finish brings 100: for a
// 96-byte image the first block reports 4704 / 96 = 49, the second adds nothing since it ends the
// image.
constexpr uint32_t kProgressPerBlock = kBlock * 98;
constexpr int kPauseAfterBlockMs = 1;
}  // namespace

FirmwareFamily ProgrammerFirmwareFamily(CHidLink& link)
{
    FirmwareFamily f;
    // The bool commands are turned into 1 and 0, so 1 is success here.
    f.okCode = 1;
    f.beginCommand = cmd::kIapBegin.code;
    // The IAP begin ignores the checksum; it goes to finish instead.
    f.begin = [&link](uint32_t length, uint16_t) { return IapBegin(link, length) ? 1 : 0; };
    f.writeBlock = [&link](const uint8_t* bytes, uint32_t offset, uint8_t n) {
        return IapWriteBlock(link, bytes, offset, n) ? 1 : 0;
    };
    f.finish = [&link](uint16_t checksum) { return IapFinish(link, checksum) ? 1 : 0; };
    return f;
}

FirmwareFamily DriverFirmwareFamily(CHidLink& link, uint16_t kind)
{
    FirmwareFamily f;
    f.okCode = kDataOk;
    f.beginCommand = cmd::kDriverFirmwareBegin.code;
    f.begin = [&link, kind](uint32_t length, uint16_t) { return DriverFirmwareBegin(link, kind, length); };
    f.writeBlock = [&link](const uint8_t* bytes, uint32_t offset, uint8_t n) {
        return DriverFirmwareWriteBlock(link, bytes, offset, n);
    };
    f.finish = [&link](uint16_t checksum) { return DriverFirmwareFinish(link, checksum); };
    return f;
}

FirmwareFamily StoredImageFamily(CHidLink& link, uint16_t kind, uint32_t word, uint16_t value, const QString& name)
{
    FirmwareFamily f;
    f.okCode = kDataOk;
    f.beginCommand = cmd::kImageDownloadBegin.code;
    f.begin = [&link, kind, word, value](uint32_t length, uint16_t checksum) {
        return ImageDownloadBegin(link, kind, length, word, value, checksum);
    };
    f.writeBlock = [&link](const uint8_t* bytes, uint32_t offset, uint8_t n) {
        return ImageDownloadWriteBlock(link, bytes, offset, n);
    };
    // Finish sends the name, not the checksum; the checksum already went with begin.
    f.finish = [&link, name](uint16_t) { return ImageDownloadFinish(link, name); };
    return f;
}

QByteArray PadFirmwareImage(const QByteArray& image)
{
    QByteArray padded = image;
    // A 10-byte image gets two zero bytes, becoming 12.
    const qsizetype rest = padded.size() % 4;
    if (rest)
        padded.append(4 - rest, '\0');
    return padded;
}

uint16_t FirmwareByteSum(const QByteArray& image)
{
    // The sum wraps to 16 bits by truncation; the padding zeros add nothing to it.
    uint32_t sum = 0;
    for (char c : image)
        sum += static_cast<uint8_t>(c);
    return static_cast<uint16_t>(sum);
}

FirmwareTransferResult TransferFirmwareImage(const QByteArray& image, const FirmwareFamily& family,
                                             const std::function<void(int percent)>& progress,
                                             const std::atomic<bool>* stop)
{
    FirmwareTransferResult result;
    const QByteArray padded = PadFirmwareImage(image);
    // An empty image stays empty after padding, so no command is sent.
    if (padded.isEmpty()) {
        result.failedAt = FirmwareStage::EmptyImage;
        return result;
    }
    const auto length = static_cast<uint32_t>(padded.size());
    const uint16_t checksum = FirmwareByteSum(padded);
    const auto* bytes = reinterpret_cast<const uint8_t*>(padded.constData());

    int code = family.begin(length, checksum);
    if (code != family.okCode) {
        result.failedAt = FirmwareStage::Begin;
        result.code = code;
        qCWarning(lcLink, "firmware transfer: command 0x%02x (begin, %u bytes) failed with code %d",
                  family.beginCommand, length, code);
        return result;
    }

    uint64_t total = 0;
    for (uint32_t offset = 0; offset < length;) {
        // Checked before each block, not during one; offset reports the bytes already sent, and
        // finish is never called.
        if (stop && stop->load()) {
            result.failedAt = FirmwareStage::Stopped;
            result.offset = offset;
            return result;
        }
        // The last block may be short: a 100-byte image goes as 48, 48 and 4.
        const uint32_t n = std::min(kBlock, length - offset);
        code = family.writeBlock(bytes + offset, offset, static_cast<uint8_t>(n));
        if (code != family.okCode) {
            result.failedAt = FirmwareStage::Block;
            result.code = code;
            result.offset = offset;
            // The block and finish commands are logged as begin + 1 and begin + 2.
            qCWarning(lcLink, "firmware transfer: command 0x%02x (block) failed with code %d at offset %u of %u",
                      family.beginCommand + 1, code, offset, length);
            return result;
        }
        offset += n;
        if (offset < length)
            total += kProgressPerBlock;
        if (progress)
            progress(static_cast<int>(total / length));
        PumpWait(kPauseAfterBlockMs);
    }

    code = family.finish(checksum);
    if (code != family.okCode) {
        result.failedAt = FirmwareStage::Finish;
        result.code = code;
        qCWarning(lcLink, "firmware transfer: command 0x%02x (finish) failed with code %d", family.beginCommand + 2,
                  code);
        return result;
    }
    // 100 is reported only once finish has succeeded.
    if (progress)
        progress(100);
    result.ok = true;
    return result;
}
