#pragma once

#include "core/sim/SimDaliGateway.h"
#include "core/sim/SimDriver.h"
#include "core/sim/SimFaults.h"
#include "core/sim/SimProgrammer.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

// A scenario: a text file of steps, one per line, that drives the tool and the
// simulated desk unattended. '#' starts a comment; blank lines are skipped.
//
//   attach 4wire|3wire [firmware N]      remove      replug
//   plug POWERID UID16HEX [fw MAJOR.MINOR] [build SECONDS] [set OFFSET HEXBYTES]...
//   unplug                               replug-driver
//   fault KIND [COUNT] [command 0xNN] [skip N] | fault clear
//   wait MS
//   click WIDGET                         type WIDGET TEXT
//   select WIDGET INDEX                  select "ITEM TEXT"
//   check WIDGET on|off                  answer TEXT
//   file PATH                            screenshot FILE
//   save-log event|com|prompts FILE      save-texts FILE
//   save-memory driver|config|image FILE
//   image FILE POWERID|plain [fw MAJOR.MINOR] [size BYTES] [build SECONDS]
//   expect WIDGET TEXT                   expect-enabled WIDGET on|off
//   wait-for WIDGET TEXT                 wait-for-enabled WIDGET on|off
//   (wait-for: until the widget shows TEXT or is enabled/disabled, at most kWaitForMs)
//   quit
//   activate "ITEM TEXT"                 menu "ITEM TEXT" "ACTION TEXT"
//   dali gateway ADDR                    dali remove ADDR
//   dali device ADDR LOOP SHORT TYPE     dali fault OP|all|transfer-failed [COUNT]
//   dali clear                           dali latency MS [OPERATION]
//   dali late OP|all MS [COUNT]
//
// WIDGET is an object name, or a visible caption in double quotes. TEXT and
// PATH are the rest of the line, or one double-quoted word (\" and \\ escape).
struct ScenarioStep {
    // How long wait-for waits before the run fails (real time).
    static constexpr int kWaitForMs = 60000;

    enum class Kind {
        Attach,
        Remove,
        Replug,
        Plug,
        Unplug,
        ReplugDriver,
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
        WaitFor,         // an expect that waits until the widget shows the text
        WaitForEnabled,  // an expect-enabled that waits
        SaveMemory,
        Image,  // write a stand-in driver firmware image file
        Quit,
        Activate,  // double-click a tree item
        Menu,      // an entry of a tree item's context menu
        DaliGateway,
        DaliRemove,
        DaliDevice,
        DaliFault,
        DaliClear,
        DaliLatency
    };
    enum class Log { Event, Com, Prompts };
    enum class Memory { Driver, Config, Image };

    Kind kind = Kind::Quit;
    int line = 0;    // 1-based line in the file
    QString source;  // the line as written, for messages

    SimProgrammerKind programmer = SimProgrammerKind::FourWire;
    std::optional<uint16_t> firmware;  // attach: programmer firmware; plug: driver firmware version
    uint16_t powerId = 0;
    SimUid uid{};
    std::optional<uint32_t> buildTime;                             // plug: the driver's firmware build time
    std::vector<std::pair<size_t, std::vector<uint8_t>>> patches;  // plug: set OFFSET HEXBYTES
    SimFaultKind fault = SimFaultKind::NoReply;
    int count = 1;          // fault: hits (0 = until cleared); -1 for "fault clear"
    int faultCommand = -1;  // fault: only this command (-1 = every command)
    int faultSkip = 0;      // fault: let this many matching requests pass first
    int ms = 0;

    QString widget;             // object name or caption
    bool widgetByText = false;  // the widget was given as a quoted caption
    QString text;               // type, answer, select "ITEM TEXT", expect
    int index = -1;             // select WIDGET INDEX
    bool on = false;            // check, expect-enabled
    QString path;               // file, screenshot, save-log, save-texts
    Log log = Log::Event;
    QString action;  // menu: the entry's text

    int daliAddress = 0;  // dali gateway/remove/device
    int daliLoop = 0;     // dali device: 0 for loop one ("回路一"), 1 for loop two
    int daliShort = 0;
    SimDaliDeviceKind daliKind = SimDaliDeviceKind::Dt6;
    SimDaliFault daliFault;     // dali fault and dali late (count in daliFault.count)
    int daliLatencyMs = 0;      // dali latency
    std::string daliOperation;  // dali latency: one operation, or every one when empty
    Memory memory = Memory::Driver;

    // image: the file's size; plain writes filler without a firmware header
    // (powerId, firmware and buildTime give the header otherwise).
    size_t imageSize = 8192;
    bool imagePlain = false;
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
