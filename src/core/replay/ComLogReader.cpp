/*
 * Turns the text of a saved communication log into timed report entries, one line at a time.
 * ParseComLog splits text held in memory at '\n', and ReadComLogFile reads a file with readLine
 * into a fixed buffer; both feed each line to one Parser. The Parser skips blank and '#' lines,
 * calls ParseLine for the timestamp, direction, length and hex bytes, and turns the time of day
 * into a running time across midnight. The first error stops the feeding, clears every entry and
 * is kept with its line number; take() hands the result over.
 */
#include "core/replay/ComLogReader.h"

#include <QFile>
#include <QFileInfo>

namespace {

// Byte 0, the report number, is not written in a log line, so ParseLine stores the bytes from
// data[1] on and sets data[0] to 0.
constexpr int kBytesPerLine = ReportRecord::kReportSize - 1;  // the bytes after the report number
constexpr int64_t kDayMs = 24LL * 60 * 60 * 1000;
constexpr int64_t kHalfDayMs = kDayMs / 2;

// Gives the value 0..15 of a hex digit in either case, or -1 for any other character, which
// ParseLine reports as bad hex.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads 1 to maxDigits decimal digits at pos.
bool ReadNumber(QByteArrayView s, qsizetype& pos, int maxDigits, int& value)
{
    value = 0;
    int digits = 0;
    while (pos < s.size() && IsDigit(s[pos]) && digits < maxDigits) {
        value = value * 10 + (s[pos] - '0');
        ++pos;
        ++digits;
    }
    // Fails when no digit was read or a digit follows the last one taken, so with maxDigits 2 the
    // text "123" is refused rather than read as 12. On a failure, pos has still moved past the
    // digits that were read.
    return digits > 0 && !(pos < s.size() && IsDigit(s[pos]));
}

bool Expect(QByteArrayView s, qsizetype& pos, QByteArrayView what)
{
    // Leaves pos where it was unless all of what matches at pos, so a failed Expect can be
    // followed by another try at the same place.
    if (s.size() - pos < what.size() || s.sliced(pos, what.size()) != what)
        return false;
    pos += what.size();
    return true;
}

// Shows at most the first 40 bytes of a line in an error text, with each control or non-ASCII byte
// as '?' and "..." added when the line was longer.
QString Excerpt(QByteArrayView line)
{
    constexpr qsizetype kShown = 40;
    QString text = QString::fromLatin1(line.first(std::min(line.size(), kShown)));
    for (QChar& c : text)
        if (c.unicode() < 0x20 || c.unicode() >= 0x7F)
            c = QLatin1Char('?');
    return line.size() > kShown ? text + QStringLiteral("...") : text;
}

// Parses one line (without its line end) into entry; an error text otherwise.
QString ParseLine(QByteArrayView s, ComLogEntry& entry)
{
    // Built before parsing starts, so every shape error below returns the same text with the
    // line's excerpt.
    const QString notALine = QStringLiteral(
                                 "not a communication log line (\"hh:mm:ss::ms <-Tx(65Byte)\" or "
                                 "\"->Rx\" and 64 hex bytes expected): \"%1\"")
                                 .arg(Excerpt(s));
    qsizetype pos = 0;
    int hour = 0, minute = 0, second = 0, ms = 0;
    // The timestamp must be "hh:mm:ss::ms " followed by a space, e.g. "09:05:07::042 " gives 9, 5,
    // 7 and 42. One-digit fields are accepted because ReadNumber takes 1 to maxDigits digits.
    if (!ReadNumber(s, pos, 2, hour) || !Expect(s, pos, ":") || !ReadNumber(s, pos, 2, minute) || !Expect(s, pos, ":")
        || !ReadNumber(s, pos, 2, second) || !Expect(s, pos, "::") || !ReadNumber(s, pos, 3, ms)
        || !Expect(s, pos, " "))
        return notALine;
    // Two digits allow values up to 99, so the ranges are checked here. Three digits of
    // milliseconds can never exceed 999, so they need no check.
    if (hour > 23 || minute > 59 || second > 59)
        return QString::asprintf("%02d:%02d:%02d is not a time of day", hour, minute, second);

    ReportRecord& r = entry.record;
    if (Expect(s, pos, "<-Tx("))
        r.direction = ReportRecord::kSent;
    else if (Expect(s, pos, "->Rx("))
        r.direction = ReportRecord::kReceived;
    else if (Expect(s, pos, "Unknow("))
        r.direction = 2;
    else
        return notALine;
    // The length is read with up to 9 digits so it always fits an int. Whatever length says, the
    // line must still carry all kBytesPerLine bytes.
    int length = 0;
    if (!ReadNumber(s, pos, 9, length) || !Expect(s, pos, "Byte)"))
        return notALine;
    if (length < 1 || length > ReportRecord::kReportSize)
        return QStringLiteral("a report of %1 bytes (1 to %2 can be transferred)")
            .arg(length)
            .arg(ReportRecord::kReportSize);

    int count = 0;
    // Spaces and tabs between bytes, including trailing ones, are skipped. Each byte is exactly
    // two hex digits followed by a blank or the line end, so "4F0" fails, naming up to three
    // characters and the 1-based byte index.
    while (pos < s.size()) {
        if (s[pos] == ' ' || s[pos] == '\t') {
            ++pos;
            continue;
        }
        // This is checked only when a non-blank character remains, so blanks after the last byte
        // never count as an extra byte.
        if (count == kBytesPerLine)
            return QStringLiteral("more than %1 bytes").arg(kBytesPerLine);
        const int high = HexDigit(s[pos]);
        const int low = pos + 1 < s.size() ? HexDigit(s[pos + 1]) : -1;
        const bool separated = pos + 2 >= s.size() || s[pos + 2] == ' ' || s[pos + 2] == '\t';
        if (high < 0 || low < 0 || !separated) {
            const qsizetype end = std::min(s.size(), pos + 3);
            return QStringLiteral("bad hex \"%1\" as byte %2")
                .arg(Excerpt(s.sliced(pos, end - pos)).trimmed())
                .arg(count + 1);
        }
        // The line's byte i goes to data[i + 1]; for example, "4F" as the first byte sets data[1]
        // to 0x4F.
        r.data[static_cast<size_t>(count) + 1] = static_cast<uint8_t>(high << 4 | low);
        ++count;
        pos += 2;
    }
    if (count < kBytesPerLine)
        return QStringLiteral("cut short: %1 of %2 bytes").arg(count).arg(kBytesPerLine);

    r.data[0] = 0;
    r.length = static_cast<uint32_t>(length);
    r.time.hour = static_cast<uint16_t>(hour);
    r.time.minute = static_cast<uint16_t>(minute);
    r.time.second = static_cast<uint16_t>(second);
    r.time.milliseconds = static_cast<uint16_t>(ms);
    // Gives milliseconds since midnight, e.g. 01:00:00::005 gives 3600005. Parser::line adds the
    // day offset afterwards.
    entry.timeMs = ((hour * 60LL + minute) * 60 + second) * 1000 + ms;  // of the day, for now
    return {};
}

// Feeds lines one at a time, so that a file can be read without holding it whole.
class Parser {
public:
    // With maxEntries entries kept, the next report line fails instead of being stored.
    explicit Parser(size_t maxEntries) : m_maxEntries(maxEntries) {}

    // False once an error was met.
    bool line(QByteArrayView s)
    {
        // Every line fed is counted, blank and '#' lines included, so error numbers match the
        // file's own lines.
        ++m_line;
        if (m_line == 1 && s.startsWith("\xEF\xBB\xBF"))
            s = s.sliced(3);
        // Stripping the line end here lets "\r\n" lines, "\n" lines and a last line without an end
        // all parse the same way.
        while (!s.isEmpty() && (s.back() == '\r' || s.back() == '\n'))
            s.chop(1);
        if (s.size() > comlog::kMaxLineChars)
            return fail(QStringLiteral("longer than %1 characters").arg(comlog::kMaxLineChars));
        qsizetype first = 0;
        while (first < s.size() && (s[first] == ' ' || s[first] == '\t'))
            ++first;
        if (first == s.size() || s[first] == '#')
            return true;
        // Checked before parsing, so a note or blank line after the limit is still accepted; only
        // a further report line fails.
        if (m_result.entries.size() >= m_maxEntries)
            return fail(QStringLiteral("the log holds more than %1 reports; replay a part of it").arg(m_maxEntries));

        ComLogEntry entry;
        entry.line = m_line;
        const QString error = ParseLine(s.sliced(first), entry);
        if (!error.isEmpty())
            return fail(error);
        // Time of day to a running time: a step back of more than half a day is
        // midnight; a smaller one (a clock set back) counts as no time at all.
        int64_t t = entry.timeMs + m_dayOffset;
        if (!m_result.entries.empty()) {
            const int64_t previous = m_result.entries.back().timeMs;
            // Example: the previous entry is 23:59:59::900 (86399900) and the new one is
            // 00:00:00::100 (100). Since 100 < 86399900 - 43200000, a day is added, giving
            // 86400100. A one-minute step back is instead clamped to the previous time.
            if (t < previous - kHalfDayMs) {
                m_dayOffset += kDayMs;
                t += kDayMs;
            }
            t = std::max(t, previous);
        }
        entry.timeMs = t;
        m_result.entries.push_back(entry);
        return true;
    }

    bool fail(const QString& text, int line = -1)
    {
        m_result.ok = false;
        m_result.errorLine = line < 0 ? m_line : line;
        m_result.error =
            m_result.errorLine > 0 ? QStringLiteral("line %1: %2").arg(m_result.errorLine).arg(text) : text;
        m_result.entries.clear();
        m_result.entries.shrink_to_fit();
        return false;
    }

    int lineNumber() const { return m_line; }
    ComLogReadResult take() { return std::move(m_result); }

private:
    size_t m_maxEntries;
    int m_line = 0;
    int64_t m_dayOffset = 0;
    ComLogReadResult m_result;
};

}  // namespace

// Splits at '\n' only; the '\r' of a "\r\n" end is removed in Parser::line. A text ending in '\n'
// adds no empty last line, because pos then equals text.size().
ComLogReadResult ParseComLog(QByteArrayView text, size_t maxEntries)
{
    Parser parser(maxEntries);
    qsizetype pos = 0;
    while (pos < text.size()) {
        qsizetype end = text.indexOf('\n', pos);
        if (end < 0)
            end = text.size();
        if (!parser.line(text.sliced(pos, end - pos)))
            break;
        pos = end + 1;
    }
    return parser.take();
}

ComLogReadResult ReadComLogFile(const QString& path)
{
    Parser parser(comlog::kMaxEntries);
    const QFileInfo info(path);
    if (!info.exists() || info.isDir()) {
        parser.fail(QStringLiteral("%1: no such file").arg(path), 0);
        return parser.take();
    }
    if (info.size() > comlog::kMaxFileBytes) {
        parser.fail(QStringLiteral("%1 is %2 bytes; a communication log of at most %3 MiB can be replayed")
                        .arg(path)
                        .arg(info.size())
                        .arg(comlog::kMaxFileBytes / (1024 * 1024)),
                    0);
        return parser.take();
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        parser.fail(QStringLiteral("%1: %2").arg(path, file.errorString()), 0);
        return parser.take();
    }
    // Reads a little more than the longest line allowed, so that a longer one is seen as such.
    QByteArray buffer(comlog::kMaxLineChars + 4, Qt::Uninitialized);
    while (!file.atEnd()) {
        // readLine stops after a '\n' or once buffer.size() - 1 bytes are read, and returns the
        // count. A negative count is blamed on the line that was being read.
        const qint64 n = file.readLine(buffer.data(), buffer.size());
        if (n < 0) {
            parser.fail(QStringLiteral("%1: %2").arg(path, file.errorString()), parser.lineNumber() + 1);
            break;
        }
        QByteArrayView line(buffer.constData(), static_cast<qsizetype>(n));
        // A full buffer without '\n' holds part of a line already past the limit. Its first
        // kMaxLineChars + 1 bytes are fed to Parser::line, and reading stops either way.
        if (n == buffer.size() - 1 && !line.endsWith('\n')) {
            parser.line(QByteArrayView(buffer.constData(), comlog::kMaxLineChars + 1));  // too long: fails
            break;
        }
        if (!parser.line(line))
            break;
    }
    return parser.take();
}
