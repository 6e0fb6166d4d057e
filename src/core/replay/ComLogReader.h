#pragma once

#include "core/link/ReportRecord.h"

#include <QByteArrayView>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <vector>

// One report read back from a saved communication log (the text the "Com" tab's
// Save As writes, one line per report: "hh:mm:ss::ms <-Tx(65Byte)" or "->Rx",
// then the 64 bytes after the report number as "%02X ").
struct ComLogEntry {
    int line = 0;         // 1-based line in the file
    ReportRecord record;  // direction, length, data (byte 0, the report number, is 0), time of day
    int64_t timeMs = 0;   // milliseconds from the first line's day; grows across midnight, never falls
};

struct ComLogReadResult {
    bool ok = true;
    int errorLine = 0;  // the line an error names (0: the file as a whole)
    QString error;      // "line N: ..." (or about the file) when !ok
    std::vector<ComLogEntry> entries;
};

namespace comlog {
// A saved line is about 230 characters; anything much longer is not one.
inline constexpr int kMaxLineChars = 1024;
// About twenty hours of polling: more is refused rather than held in memory.
inline constexpr size_t kMaxEntries = 1000000;
// A file larger than this is refused before it is read.
inline constexpr qint64 kMaxFileBytes = qint64(512) * 1024 * 1024;
}  // namespace comlog

// Reads the text of a communication log. Blank lines and lines starting with '#'
// (notes added by hand) are skipped; line ends may be "\r\n" or "\n", trailing
// blanks are allowed, hex digits may be in either case. Anything else that is
// not a log line (cut lines, wrong byte counts, bad hex, too many bytes) fails
// with an error naming its line; no entry is kept then.
ComLogReadResult ParseComLog(QByteArrayView text, size_t maxEntries = comlog::kMaxEntries);

// Reads a saved communication log file: refuses a file larger than
// comlog::kMaxFileBytes, then parses it line by line.
ComLogReadResult ReadComLogFile(const QString& path);
