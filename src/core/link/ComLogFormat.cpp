/*
 * Turns one logged report into a text line: a time and direction header with the report's length,
 * then every byte from index 1 on in uppercase hex, each followed by a space, and a closing CRLF.
 */
#include "core/link/ComLogFormat.h"

QString FormatComLogLine(const ReportRecord& r)
{
    const char* fmt = r.direction == ReportRecord::kSent       ? "%02d:%02d:%02d::%d <-Tx(%dByte)"
                      : r.direction == ReportRecord::kReceived ? "%02d:%02d:%02d::%d ->Rx(%dByte)"
                                                               : "%02d:%02d:%02d::%d Unknow(%dByte)";
    QString line = QString::asprintf(fmt, r.time.hour, r.time.minute, r.time.second, r.time.milliseconds,
                                     static_cast<int>(r.length));
    static const char kHex[] = "0123456789ABCDEF";
    QString bytes;
    bytes.reserve(64 * 3 + 2);
    // Index 0 holds the report number, so the dump starts at 1.
    for (int i = 1; i < ReportRecord::kReportSize; ++i) {
        bytes += QLatin1Char(kHex[r.data[i] >> 4]);
        bytes += QLatin1Char(kHex[r.data[i] & 0x0F]);
        bytes += QLatin1Char(' ');
    }
    bytes += QLatin1String("\r\n");
    return line + bytes;
}
