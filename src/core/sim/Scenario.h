#pragma once

#include "core/sim/SimDriver.h"
#include "core/sim/SimFaults.h"
#include "core/sim/SimProgrammer.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// A scenario: a text file of steps, one per line, that drives the tool and the
// simulated desk unattended. '#' starts a comment; blank lines are skipped.
//
//   attach 4wire|3wire [firmware N]      remove
//   plug POWERID UID16HEX [fw MAJOR.MINOR]   unplug
//   fault KIND [COUNT] | fault clear     wait MS
//   click WIDGET                         type WIDGET TEXT
//   select WIDGET INDEX                  select "ITEM TEXT"
//   check WIDGET on|off                  answer TEXT
//   file PATH                            screenshot FILE
//   save-log event|com|prompts FILE      save-texts FILE
//   expect WIDGET TEXT                   expect-enabled WIDGET on|off
//   quit
//
// WIDGET is an object name, or a visible caption in double quotes. TEXT and
// PATH are the rest of the line, or one double-quoted word (\" and \\ escape).
struct ScenarioStep {
    enum class Kind {
        Attach,
        Remove,
        Plug,
        Unplug,
        Fault,
        Wait,
        Click,
        Type,
        Select,
        Check,
        Answer,
        File,
        Screenshot,
        SaveLog,
        SaveTexts,
        Expect,
        ExpectEnabled,
        Quit
    };
    enum class Log { Event, Com, Prompts };

    Kind kind = Kind::Quit;
    int line = 0;    // 1-based line in the file
    QString source;  // the line as written, for messages

    SimProgrammerKind programmer = SimProgrammerKind::FourWire;
    std::optional<uint16_t> firmware;  // attach: programmer firmware; plug: driver firmware version
    uint16_t powerId = 0;
    SimUid uid{};
    SimFaultKind fault = SimFaultKind::NoReply;
    int count = 1;  // fault: hits (0 = until cleared); -1 for "fault clear"
    int ms = 0;

    QString widget;             // object name or caption
    bool widgetByText = false;  // the widget was given as a quoted caption
    QString text;               // type, answer, select "ITEM TEXT", expect
    int index = -1;             // select WIDGET INDEX
    bool on = false;            // check, expect-enabled
    QString path;               // file, screenshot, save-log, save-texts
    Log log = Log::Event;
};

struct ScenarioScript {
    std::vector<ScenarioStep> steps;
};

struct ScenarioParseResult {
    ScenarioScript script;
    bool ok = true;
    int errorLine = 0;
    QString error;  // "line N: ..." when !ok
};

ScenarioParseResult ParseScenario(const QString& text);

// Splits a line into words; a double-quoted word may hold blanks. `quoted`
// (optional) tells which words were quoted. Returns false on an open quote.
bool SplitScenarioWords(const QString& line, QStringList& words, std::vector<bool>* quoted = nullptr);
