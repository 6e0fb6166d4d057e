#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

class DaliGatewayBus;

// The gateway's schedule file "GWCron.bin": opaque bytes the tool moves to and
// from a gateway. Uploads are padded with zero bytes to a multiple of 4 and
// sent in chunks of at most 128 bytes with an 8-bit sum; the padded length
// stays below the gateway's 4096-byte file buffer.
namespace ScheduleFile {
inline const QString kFileName = QStringLiteral("GWCron.bin");
constexpr int kBufferBytes = 4096;
constexpr int kChunkBytes = 128;
// A file longer than this pads to 4096 bytes or more.
constexpr int kMaxFileBytes = kBufferBytes - 4;

// Outcomes of an upload, as the dialog's progress message carries them.
constexpr int kRunning = 0;
constexpr int kSucceeded = 1;
constexpr int kFailed = 2;
}  // namespace ScheduleFile

// Whether a path names the schedule file (its name, without the folder, exactly "GWCron.bin").
bool IsScheduleFileName(const QString& path);

// The bytes of an upload: the content padded with zeros to a multiple of 4;
// nothing for an empty file or one whose padded length reaches 4096.
std::optional<QByteArray> PadScheduleFile(const QByteArray& content);

// The 8-bit sum of every byte.
uint8_t ScheduleChecksum(const QByteArray& bytes);

// Sends a padded file to the gateway. report(percent, outcome) follows the
// upload: (0, running) first, then after each chunk the running total of
// 128 × 100 per full chunk divided by the padded length (the last chunk
// reports the total unchanged), and at the end (100, succeeded) when the
// gateway accepted the whole file, (0, failed) otherwise. Only an answer of 1
// counts as success. pause(ms) waits before the finishing request. Returns the outcome.
int UploadScheduleFile(DaliGatewayBus& bus, int gateway, const QByteArray& padded,
                       const std::function<void(int percent, int outcome)>& report,
                       const std::function<void(int ms)>& pause);

// Reading the gateway's schedule file back.
struct ScheduleReadBack {
    enum class Error { None, Info, Offset, Data };
    Error error = Error::None;
    bool haveEntries = false;  // the entry count was reported (and is shown)
    uint16_t entries = 0;
    QByteArray bytes;  // the file, when error is None

    // "Read CronFile Info Failure\r\n", "Set CronFile OFFSET Failure\r\n", "Read CronFile Failure\r\n".
    QString errorText() const;
};

// Asks for the file's entry count and length, sets the read offset to 0 and
// reads the file. A reported length over 4096 bytes (the read buffer) is an
// information failure: nothing is read.
ScheduleReadBack ReadScheduleFile(DaliGatewayBus& bus, int gateway);
