/*
 * Turns scenario text into a list of ScenarioStep values. ParseScenario splits the text into
 * lines, skips blank and '#' lines, breaks each remaining line into words with SplitScenarioWords
 * (which also records which words were quoted), and hands them to ParseStep. ParseStep dispatches
 * on the first word and sends dali lines on to ParseDaliStep. Each step parser fills fields of the
 * step and returns an empty string on success or a message on failure. The first failure stops the
 * whole parse, discards every step gathered so far and reports that line.
 */
#include "core/sim/Scenario.h"

#include "core/fw/FirmwareImageHeader.h"

#include <algorithm>

namespace {

// The words of one line, with a parallel flag per word telling whether it was written in double
// quotes; SplitScenarioWords fills both together, so they have the same length.
struct Words {
    QStringList list;
    std::vector<bool> quoted;
    // Joins the words from index from onward with single blanks, so the original spacing between
    // words and their quotes are lost; words [type, name, hello, world] with from 2 give "hello
    // world".
    QString rest(qsizetype from) const { return list.mid(from).join(QLatin1Char(' ')); }
};

// Accepts only a base-10 unsigned number no larger than max; text like "-1" or "12a" fails toUInt,
// a value above max fails the range test, and in both cases out is left unchanged.
bool ParseUnsigned(const QString& text, int max, int& out)
{
    bool ok = false;
    const uint value = text.toUInt(&ok, 10);
    if (!ok || value > static_cast<uint>(max))
        return false;
    out = static_cast<int>(value);
    return true;
}

// "MAJOR.MINOR" with both parts 0..255.
std::optional<uint16_t> ParseVersion(const QString& text)
{
    // Exactly one dot is required: "1" and "1.2.3" give a part count other than 2 and fail.
    const QStringList parts = text.split(QLatin1Char('.'));
    int major = 0;
    int minor = 0;
    if (parts.size() != 2 || !ParseUnsigned(parts[0], 255, major) || !ParseUnsigned(parts[1], 255, minor))
        return std::nullopt;
    // Packs major into the high byte and minor into the low byte: "2.5" becomes (2 << 8) | 5 =
    // 0x0205 = 517.
    return static_cast<uint16_t>((major << 8) | minor);
}

// "0xNN" or a decimal number up to max.
bool ParseNumber(const QString& text, int max, int& out)
{
    bool ok = false;
    // A 0x or 0X prefix switches the remainder to hex, so "0x31" gives 49 while "31" gives 31;
    // "0x" alone leaves an empty string, which fails.
    const uint value =
        text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? text.mid(2).toUInt(&ok, 16) : text.toUInt(&ok, 10);
    if (!ok || value > static_cast<uint>(max))
        return false;
    out = static_cast<int>(value);
    return true;
}

// An even number of hex digits, one byte per pair.
std::optional<std::vector<uint8_t>> ParseHexBytes(const QString& text)
{
    // Empty or odd-length text is rejected before any digit is read, so "abc" fails while "0a1B"
    // gives the bytes 0x0A and 0x1B.
    if (text.isEmpty() || text.size() % 2 != 0)
        return std::nullopt;
    std::vector<uint8_t> bytes;
    for (qsizetype i = 0; i < text.size(); i += 2) {
        bool ok = false;
        // Each pair is parsed on its own, and one bad pair such as "zz" fails the whole string.
        const uint v = text.mid(i, 2).toUInt(&ok, 16);
        if (!ok)
            return std::nullopt;
        bytes.push_back(static_cast<uint8_t>(v));
    }
    return bytes;
}

// The rest of the line from word `from` on: one quoted word as it is, otherwise
// the words joined by single blanks.
bool TakeRest(const Words& w, qsizetype from, QString& out)
{
    // No word at index from means no text, which callers treat as a missing argument.
    if (from >= w.list.size())
        return false;
    // A lone quoted last word is kept exactly, including inner blanks and the empty case, so
    // expect label "" succeeds with an empty text.
    if (w.quoted[static_cast<size_t>(from)] && from + 1 == w.list.size()) {
        out = w.list[from];
        return true;
    }
    // Several words, or a quoted word followed by more, are joined with single blanks and lose
    // their quoting; type name "a  b" c gives "a  b c".
    out = w.rest(from);
    return !out.isEmpty();
}

// Parses a line whose first word is dali. The second word picks the sub-command, and each branch
// sets step.kind before checking arguments, so a step that fails to parse still carries its kind.
QString ParseDaliStep(const Words& w, ScenarioStep& step)
{
    using Kind = ScenarioStep::Kind;
    const qsizetype n = w.list.size();
    // A bare dali line leaves what empty; it matches no branch and ends at the general usage
    // message.
    const QString what = n > 1 ? w.list[1] : QString();
    if (what == QLatin1String("gateway") || what == QLatin1String("remove")) {
        step.kind = what == QLatin1String("gateway") ? Kind::DaliGateway : Kind::DaliRemove;
        // Exactly one address argument is required, in the range 0..255.
        if (n != 3 || !ParseUnsigned(w.list[2], 255, step.daliAddress))
            return QStringLiteral("usage: dali %1 ADDR (0..255)").arg(what);
        return {};
    }
    if (what == QLatin1String("device")) {
        step.kind = Kind::DaliDevice;
        const QString usage = QStringLiteral(
            "usage: dali device ADDR LOOP SHORT TYPE (LOOP 1 or 2, SHORT 0..63, "
            "TYPE 6, 7, 8 or rgbwaf)");
        int loop = 0;
        // LOOP is parsed with a maximum of 2 and then checked against zero, so only 1 and 2 pass.
        if (n != 6 || !ParseUnsigned(w.list[2], 255, step.daliAddress) || !ParseUnsigned(w.list[3], 2, loop) || loop < 1
            || !ParseUnsigned(w.list[4], 63, step.daliShort))
            return usage;
        // LOOP is stored zero-based, so LOOP 2 gives daliLoop 1.
        step.daliLoop = loop - 1;
        // Any TYPE that ParseSimDaliDeviceKind rejects returns the usage text.
        const auto kind = ParseSimDaliDeviceKind(w.list[5].toStdString());
        if (!kind)
            return usage;
        step.daliKind = *kind;
        return {};
    }
    if (what == QLatin1String("fault")) {
        step.kind = Kind::DaliFault;
        const QString usage = QStringLiteral("usage: dali fault OPERATION|all|transfer-failed [COUNT]");
        if (n < 3 || n > 4)
            return usage;
        const std::string op = w.list[2].toStdString();
        const auto& names = SimDaliOperationNames();
        // transfer-failed changes only the fault kind and leaves operation unset; all and every
        // name in SimDaliOperationNames keep the kind as it was and set operation.
        if (op == "transfer-failed")
            step.daliFault.kind = SimDaliFault::Kind::TransferFailed;
        else if (op == "all" || std::find(names.begin(), names.end(), op) != names.end())
            step.daliFault.operation = op;
        else
            return QStringLiteral("unknown gateway operation \"%1\" (all, transfer-failed, or e.g. StartTransfer)")
                .arg(w.list[2]);
        // COUNT is optional; without it daliFault.count keeps its default, and 0 passes the range
        // check.
        if (n == 4 && !ParseUnsigned(w.list[3], 1000000, step.daliFault.count))
            return QStringLiteral("COUNT must be a number (0 = until cleared)");
        return {};
    }
    if (what == QLatin1String("clear")) {
        step.kind = Kind::DaliClear;
        return n == 2 ? QString() : QStringLiteral("usage: dali clear");
    }
    // latency and late share this name lookup; latency does not accept all as its operation, but
    // late does.
    const auto& names = SimDaliOperationNames();
    const auto known = [&names](const std::string& op) {
        return std::find(names.begin(), names.end(), op) != names.end();
    };
    if (what == QLatin1String("latency")) {
        step.kind = Kind::DaliLatency;
        const QString usage = QStringLiteral("usage: dali latency MS [OPERATION] (MS 0..60000)");
        if (n < 3 || n > 4 || !ParseUnsigned(w.list[2], 60000, step.daliLatencyMs))
            return usage;
        // The optional fourth word must be a known operation name; without it daliOperation stays
        // empty.
        if (n == 4) {
            step.daliOperation = w.list[3].toStdString();
            if (!known(step.daliOperation))
                return QStringLiteral("unknown gateway operation \"%1\" (e.g. GetTransferStatus)").arg(w.list[3]);
        }
        return {};
    }
    if (what == QLatin1String("late")) {
        // late is stored as a DaliFault step of kind Late, not as a step kind of its own; its
        // words come in the order OPERATION, MS, COUNT.
        step.kind = Kind::DaliFault;
        step.daliFault.kind = SimDaliFault::Kind::Late;
        const QString usage = QStringLiteral("usage: dali late OPERATION|all MS [COUNT] (MS 0..60000)");
        if (n < 4 || n > 5 || !ParseUnsigned(w.list[3], 60000, step.daliFault.lateMs))
            return usage;
        const std::string op = w.list[2].toStdString();
        if (op != "all" && !known(op))
            return QStringLiteral("unknown gateway operation \"%1\" (all, or e.g. GetTransferStatus)").arg(w.list[2]);
        step.daliFault.operation = op;
        if (n == 5 && !ParseUnsigned(w.list[4], 1000000, step.daliFault.count))
            return QStringLiteral("COUNT must be a number (0 = until cleared)");
        return {};
    }
    return QStringLiteral("usage: dali gateway|remove|device|fault|late|latency|clear ...");
}

// Dispatches on the first word. w.list always holds at least one word here, because ParseScenario
// calls this only for a non-empty trimmed line that split without error. Each branch sets
// step.kind, checks the word count and values, fills the fields it uses, and returns an empty
// string or a message.
QString ParseStep(const Words& w, ScenarioStep& step)
{
    using Kind = ScenarioStep::Kind;
    const QString verb = w.list[0];
    const qsizetype n = w.list.size();
    // arity counts the arguments after the verb, so arity(1, 3) accepts two to four words in all.
    auto arity = [&](qsizetype lo, qsizetype hi) { return n - 1 >= lo && n - 1 <= hi; };

    if (verb == QLatin1String("attach")) {
        step.kind = Kind::Attach;
        if (!arity(1, 3))
            return QStringLiteral("usage: attach 4wire|3wire [firmware N]");
        if (w.list[1] == QLatin1String("4wire"))
            step.programmer = SimProgrammerKind::FourWire;
        else if (w.list[1] == QLatin1String("3wire"))
            step.programmer = SimProgrammerKind::ThreeWire;
        else
            return QStringLiteral("unknown programmer \"%1\" (4wire or 3wire)").arg(w.list[1]);
        // Two words mean no programmer firmware; otherwise exactly "firmware N" must follow, so a
        // three-word line fails.
        if (n == 2)
            return {};
        int firmware = 0;
        if (n != 4 || w.list[2] != QLatin1String("firmware") || !ParseUnsigned(w.list[3], 0xFFFF, firmware))
            return QStringLiteral("usage: attach 4wire|3wire [firmware N]");
        // N may be up to 0xFFFF and is stored as given, not packed the way plug's fw MAJOR.MINOR
        // is.
        step.firmware = static_cast<uint16_t>(firmware);
        return {};
    }
    if (verb == QLatin1String("remove") || verb == QLatin1String("unplug") || verb == QLatin1String("quit")
        || verb == QLatin1String("replug") || verb == QLatin1String("replug-driver")) {
        step.kind = verb == QLatin1String("remove")   ? Kind::Remove
                    : verb == QLatin1String("unplug") ? Kind::Unplug
                    : verb == QLatin1String("replug") ? Kind::Replug
                    : verb == QLatin1String("quit")   ? Kind::Quit
                                                      : Kind::ReplugDriver;
        // These verbs accept no extra word.
        return n == 1 ? QString() : QStringLiteral("%1 takes no arguments").arg(verb);
    }
    if (verb == QLatin1String("plug")) {
        step.kind = Kind::Plug;
        const QString usage =
            QStringLiteral("usage: plug POWERID UID16HEX [fw MAJOR.MINOR] [build SECONDS] [set OFFSET HEXBYTES]...");
        int powerId = 0;
        if (n < 3 || !ParseUnsigned(w.list[1], 0xFFFF, powerId))
            return usage;
        step.powerId = static_cast<uint16_t>(powerId);
        const auto uid = ParseSimUid(w.list[2].toStdString());
        if (!uid)
            return QStringLiteral("UID \"%1\" is not 16 hex digits").arg(w.list[2]);
        step.uid = *uid;
        // Options come as key/value pairs starting at the fourth word, and a key without a value
        // fails.
        for (qsizetype i = 3; i < n; i += 2) {
            const QString& key = w.list[i];
            if (i + 1 >= n)
                return usage;
            const QString& value = w.list[i + 1];
            // fw and build are each accepted once: a repeated key finds its field already set and
            // falls through to the usage message.
            if (key == QLatin1String("fw") && !step.firmware) {
                step.firmware = ParseVersion(value);
                if (!step.firmware)
                    return usage;
            } else if (key == QLatin1String("build") && !step.buildTime) {
                bool ok = false;
                const qulonglong seconds = value.toULongLong(&ok, 10);
                // The limit 0xFFFFFFFF keeps the seconds within uint32_t.
                if (!ok || seconds > 0xFFFFFFFFull)
                    return QStringLiteral("build SECONDS must be a number of seconds since 1970");
                step.buildTime = static_cast<uint32_t>(seconds);
            } else if (key == QLatin1String("set") && i + 2 < n) {
                int offset = 0;
                const auto bytes = ParseHexBytes(w.list[i + 2]);
                if (!ParseNumber(value, 255, offset) || !bytes)
                    return QStringLiteral("usage: set OFFSET HEXBYTES (offset 0..255, bytes as hex pairs)");
                // set 0x10 AABB adds the patch (16, {0xAA, 0xBB}).
                step.patches.emplace_back(static_cast<size_t>(offset), *bytes);
                ++i;
            } else {
                return usage;
            }
        }
        return {};
    }
    if (verb == QLatin1String("image")) {
        step.kind = Kind::Image;
        const QString usage =
            QStringLiteral("usage: image FILE POWERID|plain [fw MAJOR.MINOR] [size BYTES] [build SECONDS]");
        if (n < 3 || w.list[1].isEmpty())
            return usage;
        step.path = w.list[1];
        int powerId = 0;
        // plain is tested before the number, so the word plain never reaches ParseUnsigned.
        if (w.list[2] == QLatin1String("plain"))
            step.imagePlain = true;
        else if (ParseUnsigned(w.list[2], 0xFFFF, powerId))
            step.powerId = static_cast<uint16_t>(powerId);
        else
            return usage;
        bool sized = false;
        for (qsizetype i = 3; i < n; i += 2) {
            if (i + 1 >= n)
                return usage;
            const QString& key = w.list[i];
            const QString& value = w.list[i + 1];
            if (key == QLatin1String("size") && !sized) {
                int size = 0;
                // size must lie between FirmwareImageHeader::kSize and 1 << 20 = 1048576 bytes,
                // and it may be given only once, which sized tracks.
                if (!ParseUnsigned(value, 1 << 20, size) || static_cast<size_t>(size) < FirmwareImageHeader::kSize)
                    return QStringLiteral("size must be a number of bytes from %1 to %2")
                        .arg(FirmwareImageHeader::kSize)
                        .arg(1 << 20);
                step.imageSize = static_cast<size_t>(size);
                sized = true;
            } else if (key == QLatin1String("fw") && !step.firmware && !step.imagePlain) {
                step.firmware = ParseVersion(value);
                if (!step.firmware)
                    return usage;
            } else if (key == QLatin1String("build") && !step.buildTime && !step.imagePlain) {
                bool ok = false;
                const qulonglong seconds = value.toULongLong(&ok, 10);
                if (!ok || seconds > 0xFFFFFFFFull)
                    return QStringLiteral("build SECONDS must be a number of seconds since 1970");
                step.buildTime = static_cast<uint32_t>(seconds);
            } else {
                return usage;
            }
        }
        return {};
    }
    if (verb == QLatin1String("save-memory")) {
        step.kind = Kind::SaveMemory;
        const QString usage = QStringLiteral("usage: save-memory driver|config|image FILE");
        if (n < 3)
            return usage;
        if (w.list[1] == QLatin1String("driver"))
            step.memory = ScenarioStep::Memory::Driver;
        else if (w.list[1] == QLatin1String("config"))
            step.memory = ScenarioStep::Memory::Config;
        else if (w.list[1] == QLatin1String("image"))
            step.memory = ScenarioStep::Memory::Image;
        else
            return usage;
        // FILE is the rest of the line from the third word, so a path with blanks works with or
        // without quotes.
        TakeRest(w, 2, step.path);
        return {};
    }
    if (verb == QLatin1String("fault")) {
        step.kind = Kind::Fault;
        const QString usage = QStringLiteral("usage: fault KIND [COUNT] [command 0xNN] [skip N]");
        if (n < 2)
            return usage;
        if (w.list[1] == QLatin1String("clear")) {
            // fault clear is a Fault step whose count is -1, not a separate step kind.
            step.count = -1;
            return n == 2 ? QString() : QStringLiteral("usage: fault clear");
        }
        const auto kind = ParseSimFaultKind(w.list[1].toStdString());
        // The error message lists every known fault name, so a typo shows the valid choices.
        if (!kind) {
            QStringList names;
            for (SimFaultKind k : AllSimFaultKinds())
                names << QString::fromLatin1(SimFaultName(k));
            return QStringLiteral("unknown fault \"%1\" (%2, or clear)")
                .arg(w.list[1], names.join(QStringLiteral(", ")));
        }
        step.fault = *kind;
        qsizetype i = 2;
        // COUNT is optional and positional: the third word counts as COUNT unless it is one of the
        // option keys command or skip.
        if (i < n && w.list[i] != QLatin1String("command") && w.list[i] != QLatin1String("skip")) {
            if (!ParseUnsigned(w.list[i], 1000000, step.count))
                return QStringLiteral("COUNT must be a number (0 = until the desk changes)");
            ++i;
        }
        for (; i < n; i += 2) {
            if (i + 1 >= n)
                return usage;
            // command is accepted once, which is detected by faultCommand still being -1, while
            // skip may repeat and the last value wins; fault KIND 3 command 0x31 skip 2 sets count
            // 3, faultCommand 49 and faultSkip 2.
            if (w.list[i] == QLatin1String("command") && step.faultCommand < 0) {
                if (!ParseNumber(w.list[i + 1], 0xFF, step.faultCommand))
                    return QStringLiteral("command must be a command code such as 0x31");
            } else if (w.list[i] == QLatin1String("skip")) {
                if (!ParseUnsigned(w.list[i + 1], 1000000, step.faultSkip))
                    return QStringLiteral("skip must be a number of requests");
            } else {
                return usage;
            }
        }
        return {};
    }
    if (verb == QLatin1String("wait")) {
        step.kind = Kind::Wait;
        // MS may be up to 3600000, one hour.
        if (n != 2 || !ParseUnsigned(w.list[1], 3600000, step.ms))
            return QStringLiteral("usage: wait MS");
        return {};
    }
    if (verb == QLatin1String("click")) {
        step.kind = Kind::Click;
        if (n != 2)
            return QStringLiteral("usage: click WIDGET");
        step.widget = w.list[1];
        // A quoted WIDGET is matched by its caption, and an unquoted one by its object name.
        step.widgetByText = w.quoted[1];
        return {};
    }
    if (verb == QLatin1String("type")) {
        step.kind = Kind::Type;
        if (n < 3)
            return QStringLiteral("usage: type WIDGET TEXT");
        step.widget = w.list[1];
        step.widgetByText = w.quoted[1];
        TakeRest(w, 2, step.text);
        return {};
    }
    if (verb == QLatin1String("select")) {
        step.kind = Kind::Select;
        // A single quoted argument selects an item by its text and leaves widget empty; otherwise
        // both WIDGET and INDEX are required.
        if (n == 2 && w.quoted[1]) {
            step.text = w.list[1];
            return {};
        }
        if (n != 3 || !ParseUnsigned(w.list[2], 1000000, step.index))
            return QStringLiteral("usage: select WIDGET INDEX, or select \"ITEM TEXT\"");
        step.widget = w.list[1];
        step.widgetByText = w.quoted[1];
        return {};
    }
    if (verb == QLatin1String("check") || verb == QLatin1String("expect-enabled")
        || verb == QLatin1String("wait-for-enabled")) {
        step.kind = verb == QLatin1String("check")            ? Kind::Check
                    : verb == QLatin1String("expect-enabled") ? Kind::ExpectEnabled
                                                              : Kind::WaitForEnabled;
        // on and off must be written in lowercase exactly.
        if (n != 3 || w.list[1].isEmpty() || (w.list[2] != QLatin1String("on") && w.list[2] != QLatin1String("off")))
            return QStringLiteral("usage: %1 WIDGET on|off").arg(verb);
        step.widget = w.list[1];
        step.widgetByText = w.quoted[1];
        step.on = w.list[2] == QLatin1String("on");
        return {};
    }
    if (verb == QLatin1String("expect") || verb == QLatin1String("wait-for")) {
        step.kind = verb == QLatin1String("expect") ? Kind::Expect : Kind::WaitFor;
        // An empty TEXT is written as "".
        if (n < 3 || w.list[1].isEmpty() || !TakeRest(w, 2, step.text))
            return QStringLiteral("usage: %1 WIDGET TEXT").arg(verb);
        step.widget = w.list[1];
        step.widgetByText = w.quoted[1];
        return {};
    }
    if (verb == QLatin1String("save-texts")) {
        step.kind = Kind::SaveTexts;
        // TakeRest accepts a lone quoted empty word, so the path is also checked for emptiness.
        if (!TakeRest(w, 1, step.path) || step.path.isEmpty())
            return QStringLiteral("usage: save-texts FILE");
        return {};
    }
    if (verb == QLatin1String("answer")) {
        step.kind = Kind::Answer;
        if (!TakeRest(w, 1, step.text))
            return QStringLiteral("usage: answer TEXT");
        // The answer is compared without regard to case, while step.text keeps it as written.
        const QString a = step.text.toLower();
        if (a != QLatin1String("ok") && a != QLatin1String("cancel") && a != QLatin1String("yes")
            && a != QLatin1String("no"))
            return QStringLiteral("answer must be OK, Cancel, Yes or No");
        return {};
    }
    if (verb == QLatin1String("file") || verb == QLatin1String("screenshot")) {
        step.kind = verb == QLatin1String("file") ? Kind::File : Kind::Screenshot;
        if (!TakeRest(w, 1, step.path))
            return QStringLiteral("usage: %1 %2")
                .arg(verb, verb == QLatin1String("file") ? QStringLiteral("PATH") : QStringLiteral("FILE"));
        return {};
    }
    if (verb == QLatin1String("save-log")) {
        step.kind = Kind::SaveLog;
        if (n < 3)
            return QStringLiteral("usage: save-log event|com|prompts FILE");
        if (w.list[1] == QLatin1String("event"))
            step.log = ScenarioStep::Log::Event;
        else if (w.list[1] == QLatin1String("com"))
            step.log = ScenarioStep::Log::Com;
        else if (w.list[1] == QLatin1String("prompts"))
            step.log = ScenarioStep::Log::Prompts;
        else
            return QStringLiteral("usage: save-log event|com|prompts FILE");
        TakeRest(w, 2, step.path);
        return {};
    }
    if (verb == QLatin1String("activate")) {
        step.kind = Kind::Activate;
        if (!TakeRest(w, 1, step.text))
            return QStringLiteral("usage: activate \"ITEM TEXT\"");
        return {};
    }
    if (verb == QLatin1String("menu")) {
        step.kind = Kind::Menu;
        if (n != 3)
            return QStringLiteral("usage: menu \"ITEM TEXT\" \"ACTION TEXT\"");
        // Exactly three words are required, so item or action texts that contain blanks must be
        // quoted.
        step.text = w.list[1];
        step.action = w.list[2];
        return {};
    }
    if (verb == QLatin1String("dali"))
        return ParseDaliStep(w, step);
    // Any other first word, including a quoted one, is rejected here.
    return QStringLiteral("unknown step \"%1\"").arg(verb);
}

}  // namespace

bool SplitScenarioWords(const QString& line, QStringList& words, std::vector<bool>* quoted)
{
    // Both outputs are cleared first; when the function returns false they keep the words found
    // before the open quote.
    words.clear();
    if (quoted)
        quoted->clear();
    qsizetype i = 0;
    const qsizetype n = line.size();
    while (i < n) {
        while (i < n && line[i].isSpace())
            ++i;
        if (i >= n)
            break;
        QString word;
        // A closing quote ends the word even when letters follow it directly, so "ab"cd gives the
        // two words ab (quoted) and cd.
        if (line[i] == QLatin1Char('"')) {
            ++i;
            bool closed = false;
            while (i < n) {
                const QChar c = line[i++];
                if (c == QLatin1Char('\\') && i < n && (line[i] == QLatin1Char('"') || line[i] == QLatin1Char('\\'))) {
                    word += line[i++];
                } else if (c == QLatin1Char('"')) {
                    closed = true;
                    break;
                } else {
                    word += c;
                }
            }
            // A line that ends inside quotes fails as a whole.
            if (!closed)
                return false;
            words << word;
            if (quoted)
                quoted->push_back(true);
        } else {
            while (i < n && !line[i].isSpace())
                word += line[i++];
            words << word;
            if (quoted)
                quoted->push_back(false);
        }
    }
    return true;
}

ScenarioParseResult ParseScenario(const QString& text)
{
    ScenarioParseResult result;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        // Strips the carriage return left by CRLF line ends, so files from either platform parse
        // the same way.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QString trimmed = line.trimmed();
        // '#' starts a comment only as the first non-blank character; a later '#' becomes part of
        // the words.
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#')))
            continue;
        ScenarioStep step;
        // Line numbers count every physical line, including skipped ones, so they match the file.
        step.line = static_cast<int>(i + 1);
        step.source = trimmed;
        Words words;
        QString error;
        if (!SplitScenarioWords(trimmed, words.list, &words.quoted))
            error = QStringLiteral("unclosed double quote");
        else
            error = ParseStep(words, step);
        if (!error.isEmpty()) {
            result.ok = false;
            result.errorLine = step.line;
            result.error = QStringLiteral("line %1: %2: %3").arg(step.line).arg(error, trimmed);
            result.script.steps.clear();
            return result;
        }
        result.script.steps.push_back(step);
    }
    return result;
}
