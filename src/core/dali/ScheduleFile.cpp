/*
 * Prepares the gateway's schedule file and moves it through DaliGatewayBus. UploadScheduleFile
 * takes bytes shaped as PadScheduleFile makes them and refuses any others. It writes them chunk by
 * chunk at increasing offsets, then closes with the padded length and the ScheduleChecksum of
 * those same bytes. ReadScheduleFile asks for the file info, sets the read offset and reads into a
 * fixed buffer, stopping at the first step that fails.
 */
#include "core/dali/ScheduleFile.h"

#include "core/dali/DaliGatewayBus.h"

#include <QFileInfo>

#include <array>
#include <span>

bool IsScheduleFileName(const QString& path) { return QFileInfo(path).fileName() == ScheduleFile::kFileName; }

std::optional<QByteArray> PadScheduleFile(const QByteArray& content)
{
    // Rounds up to a multiple of 4: 5 bytes pad to 8 and 4092 stay 4092. 4093 would reach 4096 and
    // is refused, as is empty content.
    const qsizetype padded = (content.size() + 3) / 4 * 4;
    if (padded == 0 || padded >= ScheduleFile::kBufferBytes)
        return std::nullopt;
    QByteArray bytes = content;
    bytes.append(padded - content.size(), '\0');
    return bytes;
}

uint8_t ScheduleChecksum(const QByteArray& bytes)
{
    unsigned sum = 0;
    // The sum wraps: bytes 0xFF and 0x02 give 0x101, kept as 0x01.
    for (const char c : bytes)
        sum += static_cast<uint8_t>(c);
    return static_cast<uint8_t>(sum & 0xFF);
}

int UploadScheduleFile(DaliGatewayBus& bus, int gateway, const QByteArray& padded,
                       const std::function<void(int, int)>& report, const std::function<void(int)>& pause)
{
    using namespace ScheduleFile;
    const auto length = static_cast<int>(padded.size());
    // The limits of PadScheduleFile are checked again, so an unpadded array is refused before any
    // bus call.
    if (length == 0 || length >= kBufferBytes || length % 4 != 0) {
        report(0, kFailed);
        return kFailed;
    }
    report(0, kRunning);
    const auto* data = reinterpret_cast<const uint8_t*>(padded.constData());
    int offset = 0;
    int total = 0;
    // The test is strictly greater, so the last chunk holds 1 to 128 bytes and always goes out
    // below. For 300 bytes, the chunks at 0 and 128 report 42 and 85, then 44 bytes at 256 report
    // 85 again. For 256 bytes, one chunk goes out in the loop and 128 bytes after it.
    while (length - offset > kChunkBytes) {
        if (bus.WriteScheduleChunk(gateway, std::span(data + offset, kChunkBytes), static_cast<uint32_t>(offset))
            != 1) {
            report(0, kFailed);
            return kFailed;
        }
        offset += kChunkBytes;
        total += kChunkBytes * 100;
        report(total / length, kRunning);
    }
    const auto rest = static_cast<size_t>(length - offset);
    if (bus.WriteScheduleChunk(gateway, std::span(data + offset, rest), static_cast<uint32_t>(offset)) != 1) {
        report(0, kFailed);
        return kFailed;
    }
    report(total / length, kRunning);
    // An empty pause function skips the wait.
    if (pause)
        pause(10);
    if (bus.FinishScheduleUpload(gateway, static_cast<uint32_t>(length), ScheduleChecksum(padded)) != 1) {
        report(0, kFailed);
        return kFailed;
    }
    report(100, kSucceeded);
    return kSucceeded;
}

QString ScheduleReadBack::errorText() const
{
    switch (error) {
    case Error::Info:
        return QStringLiteral("Read CronFile Info Failure\r\n");
    case Error::Offset:
        return QStringLiteral("Set CronFile OFFSET Failure\r\n");
    case Error::Data:
        return QStringLiteral("Read CronFile Failure\r\n");
    case Error::None:
        break;
    }
    return {};
}

ScheduleReadBack ReadScheduleFile(DaliGatewayBus& bus, int gateway)
{
    ScheduleReadBack result;
    uint16_t entries = 0;
    uint32_t length = 0;
    uint32_t unused = 0;
    // The limit uses >, so a reported length of exactly 4096 is still read.
    if (bus.GetScheduleInfo(gateway, &entries, &length, &unused) != 1 || length > ScheduleFile::kBufferBytes) {
        result.error = ScheduleReadBack::Error::Info;
        return result;
    }
    // This is set before the later steps, so the count survives an offset or data failure.
    result.haveEntries = true;
    result.entries = entries;
    if (bus.SetScheduleReadOffset(gateway, 0) != 1) {
        result.error = ScheduleReadBack::Error::Offset;
        return result;
    }
    std::array<uint8_t, ScheduleFile::kBufferBytes> buffer{};
    if (bus.ReadScheduleData(gateway, buffer, static_cast<int>(length)) != 1) {
        result.error = ScheduleReadBack::Error::Data;
        return result;
    }
    result.bytes = QByteArray(reinterpret_cast<const char*>(buffer.data()), static_cast<qsizetype>(length));
    return result;
}
