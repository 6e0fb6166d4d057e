/*
 * Checks that ParseScenario turns a line-based script into a list of ScenarioStep records. One
 * call goes in per script, and the test reads back ok, error, errorLine and script.steps. The
 * first two tests walk every desk step and every 3-wire page step, and check the fields each one
 * fills and the defaults it leaves. The error tests feed one bad line per script and expect a
 * failure that names the line, with no steps kept. The last pair does the same for the tree, menu
 * and DALI gateway steps.
 */
#include "core/sim/Scenario.h"

#include <gtest/gtest.h>

namespace {

using Kind = ScenarioStep::Kind;

// The script mixes a comment line, a blank line, a CRLF ending, leading spaces and quoted
// arguments with escapes. Its 32 lines give 30 steps, because comment and blank lines give none.
TEST(ScenarioParse, EveryStep)
{
    const QString text = QStringLiteral(
        "# a comment\n"
        "\n"
        "attach 4wire\r\n"
        "attach 3wire firmware 4\n"
        "  plug 1004 0123456789abcdef fw 2.10\n"
        "plug 7 FFFFFFFFFFFFFFFF\n"
        "unplug\n"
        "fault bad-checksum 3\n"
        "fault no-reply\n"
        "fault clear\n"
        "wait 250\n"
        "click startButton\n"
        "click \"Start lot update\"\n"
        "type currentEdit 700 mA\n"
        "type \"Name\" \"  padded \\\"text\\\" \"\n"
        "select modelCombo 2\n"
        "select \"LD-40W-4W\"\n"
        "check \"Dim to off\" on\n"
        "check dimCheck off\n"
        "answer Yes\n"
        "file /tmp/some folder/image.bin\n"
        "screenshot out/a.png\n"
        "save-log com \"out/com log.txt\"\n"
        "save-log prompts out/prompts.txt\n"
        "remove\n"
        "quit\n"
        "save-texts \"out/page texts.txt\"\n"
        "expect uidLineEdit 4B56534D00000001\n"
        "expect \"Dim to off\" \"[x] Dim to off\"\n"
        "expect lotStatusLineEdit \"\"\n"
        "expect statusLabel Lot  done\n"
        "expect-enabled stopButton off\n");
    // The whole text goes in as one QString, and the parser splits it into lines itself.
    const auto r = ParseScenario(text);
    // ASSERT stops the test before the step checks when the parse fails, and it prints the
    // parser's own message.
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    const auto& s = r.script.steps;
    ASSERT_EQ(s.size(), 30u);

    EXPECT_EQ(s[0].kind, Kind::Attach);
    EXPECT_EQ(s[0].line, 3);
    EXPECT_EQ(s[0].programmer, SimProgrammerKind::FourWire);
    // An attach without "firmware N" leaves firmware empty instead of filling in a default.
    EXPECT_FALSE(s[0].firmware);
    EXPECT_EQ(s[1].programmer, SimProgrammerKind::ThreeWire);
    EXPECT_EQ(s[1].firmware, 4);

    // This step was written with two leading spaces, so indentation is ignored.
    EXPECT_EQ(s[2].kind, Kind::Plug);
    EXPECT_EQ(s[2].powerId, 1004);
    // The UID is taken in lower-case hex and formatted back in upper case, so the case of the
    // input does not matter.
    EXPECT_EQ(FormatSimUid(s[2].uid), "0123456789ABCDEF");
    // "fw 2.10" packs the major in the high byte and the minor, read as decimal, in the low byte:
    // 2 and 10 give 0x020A, so 2.10 is not 2.1.
    EXPECT_EQ(s[2].firmware, 0x020A);
    EXPECT_FALSE(s[3].firmware);
    EXPECT_EQ(s[4].kind, Kind::Unplug);

    // An explicit count is kept. "fault no-reply" with no count gets 1, and "fault clear" is
    // stored with count -1.
    EXPECT_EQ(s[5].fault, SimFaultKind::BadChecksum);
    EXPECT_EQ(s[5].count, 3);
    EXPECT_EQ(s[6].count, 1);
    EXPECT_EQ(s[7].count, -1);
    EXPECT_EQ(s[8].ms, 250);

    // A bare word names a widget by its object name. A quoted string names it by its shown text
    // and sets widgetByText.
    EXPECT_EQ(s[9].widget, "startButton");
    EXPECT_FALSE(s[9].widgetByText);
    EXPECT_EQ(s[10].widget, "Start lot update");
    EXPECT_TRUE(s[10].widgetByText);
    // The unquoted words after the widget are joined into the text with single spaces.
    EXPECT_EQ(s[11].text, "700 mA");
    // A quoted text keeps its leading and trailing spaces, and each \" inside it becomes a plain
    // quote.
    EXPECT_EQ(s[12].text, "  padded \"text\" ");
    EXPECT_EQ(s[13].widget, "modelCombo");
    EXPECT_EQ(s[13].index, 2);
    // Select with one quoted argument leaves the widget empty and puts the item text in text.
    // Select with a name and a number fills widget and index.
    EXPECT_TRUE(s[14].widget.isEmpty());
    EXPECT_EQ(s[14].text, "LD-40W-4W");
    EXPECT_TRUE(s[15].on);
    EXPECT_FALSE(s[16].on);
    EXPECT_EQ(s[17].text, "Yes");
    // "file" takes the rest of the line as the path, inner spaces included, without needing
    // quotes.
    EXPECT_EQ(s[18].path, "/tmp/some folder/image.bin");
    EXPECT_EQ(s[19].kind, Kind::Screenshot);
    // The first word picks the log, com or prompts. A quoted path keeps its space.
    EXPECT_EQ(s[20].log, ScenarioStep::Log::Com);
    EXPECT_EQ(s[20].path, "out/com log.txt");
    EXPECT_EQ(s[21].log, ScenarioStep::Log::Prompts);
    EXPECT_EQ(s[22].kind, Kind::Remove);
    EXPECT_EQ(s[23].kind, Kind::Quit);

    EXPECT_EQ(s[24].kind, Kind::SaveTexts);
    EXPECT_EQ(s[24].path, "out/page texts.txt");
    EXPECT_EQ(s[25].kind, Kind::Expect);
    EXPECT_EQ(s[25].widget, "uidLineEdit");
    EXPECT_EQ(s[25].text, "4B56534D00000001");
    // Expect names the checkbox by its quoted label. The expected text is the whole rendered
    // string, here with its "[x]" mark.
    EXPECT_TRUE(s[26].widgetByText);
    EXPECT_EQ(s[26].text, "[x] Dim to off");
    // An empty quoted string is a valid expected text. As a widget name it is rejected (see the
    // error cases).
    EXPECT_EQ(s[27].text, "");
    // The script wrote "Lot  done" with two spaces. Unquoted words are rejoined with one space, so
    // two spaces become one.
    EXPECT_EQ(s[28].text, "Lot done");
    EXPECT_EQ(s[29].kind, Kind::ExpectEnabled);
    EXPECT_FALSE(s[29].on);
}

// Covers the steps the 3-wire page needs: replugging, plugging a driver with a build time and byte
// patches, faults filtered by command, memory dumps, image files and waits.
TEST(ScenarioParse, DeskStepsOfThe3WirePage)
{
    const auto r =
        ParseScenario(QStringLiteral("replug\n"
                                     "replug-driver\n"
                                     "plug 1000 0123456789ABCDEF fw 1.2 build 1735689600 set 26 0400 set 0x2A FF00\n"
                                     "plug 1000 0123456789ABCDEF build 0\n"
                                     "fault status-0 0 command 0x33 skip 2\n"
                                     "fault no-reply command 52\n"
                                     "fault partial-accept\n"
                                     "save-memory config out/config.bin\n"
                                     "save-memory image \"out/the image.bin\"\n"
                                     "save-memory driver d.bin\n"
                                     "image images/fw.bin 1000 fw 2.3 size 1001 build 1750000000\n"
                                     "image \"images/no header.bin\" plain size 2048\n"
                                     "image big.bin 1001\n"
                                     "wait-for ispLotStatusLineEdit Program Success And Remove\n"
                                     "wait-for-enabled storeFirmwarePushButton on\n"));
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    const auto& s = r.script.steps;
    ASSERT_EQ(s.size(), 15u);
    EXPECT_EQ(s[0].kind, Kind::Replug);
    EXPECT_EQ(s[1].kind, Kind::ReplugDriver);
    // "fw 1.2" packs as 0x0102 by the same major and minor split as above.
    EXPECT_EQ(s[2].firmware, 0x0102);
    EXPECT_EQ(s[2].buildTime, 1735689600u);
    // Each "set OFFSET HEX" adds one patch. The offset may be decimal (26) or 0x-prefixed (0x2A
    // gives 42). The hex string is read as byte pairs, so "0400" becomes {0x04, 0x00}.
    ASSERT_EQ(s[2].patches.size(), 2u);
    EXPECT_EQ(s[2].patches[0].first, 26u);
    EXPECT_EQ(s[2].patches[0].second, (std::vector<uint8_t>{0x04, 0x00}));
    EXPECT_EQ(s[2].patches[1].first, 42u);
    // "build 0" is accepted and stores 0. A plug without fw still leaves firmware empty.
    EXPECT_EQ(s[3].buildTime, 0u);
    EXPECT_FALSE(s[3].firmware);
    EXPECT_EQ(s[4].fault, SimFaultKind::StatusZero);
    // The count 0 given after the fault name is kept, and is not replaced by the default.
    // "command" and "skip" take 0x33 and 2.
    EXPECT_EQ(s[4].count, 0);
    EXPECT_EQ(s[4].faultCommand, 0x33);
    EXPECT_EQ(s[4].faultSkip, 2);
    // With no count the default is 1. The command filter also takes decimal (52), and skip
    // defaults to 0.
    EXPECT_EQ(s[5].count, 1);
    EXPECT_EQ(s[5].faultCommand, 52);
    EXPECT_EQ(s[5].faultSkip, 0);
    EXPECT_EQ(s[6].fault, SimFaultKind::PartialAccept);
    // With no "command" filter, faultCommand is -1.
    EXPECT_EQ(s[6].faultCommand, -1);
    EXPECT_EQ(s[7].memory, ScenarioStep::Memory::Config);
    EXPECT_EQ(s[8].memory, ScenarioStep::Memory::Image);
    EXPECT_EQ(s[8].path, "out/the image.bin");
    EXPECT_EQ(s[9].memory, ScenarioStep::Memory::Driver);
    // The image step reads the path, a power id, then the optional fw, size and build options, in
    // any of the shown orders.
    EXPECT_EQ(s[10].kind, Kind::Image);
    EXPECT_EQ(s[10].path, "images/fw.bin");
    EXPECT_EQ(s[10].powerId, 1000);
    EXPECT_EQ(s[10].firmware, 0x0203);
    EXPECT_EQ(s[10].imageSize, 1001u);
    EXPECT_EQ(s[10].buildTime, 1750000000u);
    EXPECT_FALSE(s[10].imagePlain);
    EXPECT_EQ(s[11].path, "images/no header.bin");
    // "plain" stands where the power id would be and sets imagePlain. The size still applies.
    EXPECT_TRUE(s[11].imagePlain);
    EXPECT_EQ(s[11].imageSize, 2048u);
    EXPECT_EQ(s[12].imageSize, 8192u);  // the defaults: 8192 bytes, 1.0, no build time
    EXPECT_FALSE(s[12].firmware);
    EXPECT_FALSE(s[12].buildTime);
    // Wait-for takes a widget name and then the rest of the line as the text it waits for.
    EXPECT_EQ(s[13].kind, Kind::WaitFor);
    EXPECT_EQ(s[13].widget, "ispLotStatusLineEdit");
    EXPECT_EQ(s[13].text, "Program Success And Remove");
    EXPECT_EQ(s[14].kind, Kind::WaitForEnabled);
    EXPECT_TRUE(s[14].on);
}

// Each script holds exactly one bad line: an unknown command or option, a missing or extra
// argument, a non-number, a value out of range, an unterminated quote or an odd-length hex string.
// The case's line number is where the parser must stop.
TEST(ScenarioParse, ErrorsNameTheLine)
{
    const struct {
        const char* text;
        int line;
    } cases[] = {
        {"attach 4wire\nfly away\n", 2},
        {"attach 5wire\n", 1},
        {"attach 3wire firmware x\n", 1},
        {"# c\nplug 1 0123\n", 2},
        {"plug 1 0123456789ABCDEG\n", 1},
        {"plug 70000 0123456789ABCDEF\n", 1},
        {"plug 1 0123456789ABCDEF fw 1\n", 1},
        {"plug 1 0123456789ABCDEF fw 256.0\n", 1},
        {"fault melt\n", 1},
        {"wait\n", 1},
        {"wait -5\n", 1},
        {"click\n", 1},
        {"click \"open quote\n", 1},
        {"type onlyWidget\n", 1},
        {"select combo\n", 1},
        {"select combo x\n", 1},
        {"check box maybe\n", 1},
        {"answer Perhaps\n", 1},
        {"file\n", 1},
        {"save-log screen out.txt\n", 1},
        {"save-log event\n", 1},
        {"quit now\n", 1},
        {"\n\n\nremove 1\n", 4},
        {"save-texts\n", 1},
        {"save-texts \"\"\n", 1},
        {"expect uidLineEdit\n", 1},
        {"expect\n", 1},
        {"expect \"\" text\n", 1},
        {"expect-enabled stopButton\n", 1},
        {"expect-enabled stopButton yes\n", 1},
        {"replug now\n", 1},
        {"plug 1000 0123456789ABCDEF build\n", 1},
        {"plug 1000 0123456789ABCDEF build -1\n", 1},
        {"plug 1000 0123456789ABCDEF set 26\n", 1},
        {"plug 1000 0123456789ABCDEF set 26 ABC\n", 1},
        {"plug 1000 0123456789ABCDEF set 300 00\n", 1},
        {"plug 1000 0123456789ABCDEF color red\n", 1},
        {"fault status-0 command\n", 1},
        {"fault status-0 command 0x100\n", 1},
        {"fault status-0 skip x\n", 1},
        {"save-memory flash out.bin\n", 1},
        {"save-memory config\n", 1},
        {"image fw.bin\n", 1},
        {"wait-for onlyWidget\n", 1},
        {"wait-for-enabled storeButton maybe\n", 1},
        {"image fw.bin KV\n", 1},
        {"image fw.bin 1000 size 40\n", 1},
        {"image fw.bin 1000 size\n", 1},
        {"image fw.bin 1000 fw 1\n", 1},
        {"image fw.bin plain fw 1.0\n", 1},
        {"image fw.bin 1000 colour red\n", 1},
    };
    // All checks run for every case, and each failure message carries the script text so the bad
    // case can be found.
    for (const auto& c : cases) {
        const auto r = ParseScenario(QString::fromUtf8(c.text));
        EXPECT_FALSE(r.ok) << c.text;
        EXPECT_EQ(r.errorLine, c.line) << c.text;
        // The message prefix must carry the same line number as errorLine.
        EXPECT_TRUE(r.error.startsWith(QStringLiteral("line %1: ").arg(c.line))) << r.error.toStdString();
        // A failed parse keeps no steps, not even those before the bad line.
        EXPECT_TRUE(r.script.steps.empty());
    }
}

}  // namespace

namespace {

// Quoted arguments may hold non-ASCII text, which must come through unchanged. Menu takes a menu
// title and then an action.
TEST(ScenarioParse, TreeAndDaliSteps)
{
    const auto r =
        ParseScenario(QStringLiteral("activate \"(地址1)\"\n"
                                     "activate DT6(5)\n"
                                     "menu \"DALI Gateways\" \"搜索设备\"\n"
                                     "dali gateway 1\n"
                                     "dali remove 255\n"
                                     "dali device 1 2 63 rgbwaf\n"
                                     "dali device 0 1 0 7\n"
                                     "dali fault all\n"
                                     "dali fault StartTransfer 3\n"
                                     "dali fault transfer-failed 0\n"
                                     "dali clear\n"));
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    const auto& s = r.script.steps;
    ASSERT_EQ(s.size(), 11u);
    EXPECT_EQ(s[0].kind, Kind::Activate);
    EXPECT_EQ(s[0].text, QStringLiteral("(地址1)"));
    EXPECT_EQ(s[1].text, QStringLiteral("DT6(5)"));
    EXPECT_EQ(s[2].kind, Kind::Menu);
    EXPECT_EQ(s[2].text, QStringLiteral("DALI Gateways"));
    EXPECT_EQ(s[2].action, QStringLiteral("搜索设备"));
    EXPECT_EQ(s[3].kind, Kind::DaliGateway);
    // The gateway address here is 1. Remove accepts 255, and the error cases reject 256.
    EXPECT_EQ(s[3].daliAddress, 1);
    EXPECT_EQ(s[4].kind, Kind::DaliRemove);
    EXPECT_EQ(s[4].daliAddress, 255);
    // The arguments are gateway, loop, short address and kind. The loop is written 1-based and
    // stored 0-based: the 2 written here is stored as 1, and the 1 in the next device is stored as
    // 0. The kind may be a name ("rgbwaf") or a number (7 gives Dt7).
    EXPECT_EQ(s[5].kind, Kind::DaliDevice);
    EXPECT_EQ(s[5].daliLoop, 1);  // "回路二"
    EXPECT_EQ(s[5].daliShort, 63);
    EXPECT_EQ(s[5].daliKind, SimDaliDeviceKind::Dt8Rgbwaf);
    EXPECT_EQ(s[6].daliLoop, 0);
    EXPECT_EQ(s[6].daliKind, SimDaliDeviceKind::Dt7);
    EXPECT_EQ(s[7].kind, Kind::DaliFault);
    // A fault named by an operation ("all" or an operation name) is an Answer fault with count 1
    // by default. "transfer-failed" gives a TransferFailed fault with its explicit count 0.
    EXPECT_EQ(s[7].daliFault.kind, SimDaliFault::Kind::Answer);
    EXPECT_EQ(s[7].daliFault.operation, "all");
    EXPECT_EQ(s[7].daliFault.count, 1);
    EXPECT_EQ(s[8].daliFault.operation, "StartTransfer");
    EXPECT_EQ(s[8].daliFault.count, 3);
    EXPECT_EQ(s[9].daliFault.kind, SimDaliFault::Kind::TransferFailed);
    EXPECT_EQ(s[9].daliFault.count, 0);
    EXPECT_EQ(s[10].kind, Kind::DaliClear);

    // The gateways' reply latency and a late answer.
    const auto slow =
        ParseScenario(QStringLiteral("dali latency 40\n"
                                     "dali latency 200 GetTransferStatus\n"
                                     "dali late StartTransfer 300 2\n"
                                     "dali late all 50\n"));
    ASSERT_TRUE(slow.ok) << slow.error.toStdString();
    const auto& l = slow.script.steps;
    ASSERT_EQ(l.size(), 4u);
    // Latency without an operation name leaves daliOperation empty. The second line sets it for
    // one operation.
    EXPECT_EQ(l[0].kind, Kind::DaliLatency);
    EXPECT_EQ(l[0].daliLatencyMs, 40);
    EXPECT_TRUE(l[0].daliOperation.empty());
    EXPECT_EQ(l[1].daliLatencyMs, 200);
    EXPECT_EQ(l[1].daliOperation, "GetTransferStatus");
    EXPECT_EQ(l[2].kind, Kind::DaliFault);
    // Late takes an operation, a delay in ms and an optional count, which defaults to 1 as in the
    // "all 50" line.
    EXPECT_EQ(l[2].daliFault.kind, SimDaliFault::Kind::Late);
    EXPECT_EQ(l[2].daliFault.operation, "StartTransfer");
    EXPECT_EQ(l[2].daliFault.lateMs, 300);
    EXPECT_EQ(l[2].daliFault.count, 2);
    EXPECT_EQ(l[3].daliFault.operation, "all");
    EXPECT_EQ(l[3].daliFault.count, 1);
}

TEST(ScenarioParse, DaliErrorsNameTheLine)
{
    for (const char* text : {"dali\n",
                             "dali gateway\n",
                             "dali gateway 256\n",
                             "dali gateway x\n",
                             "dali device 1 0 5 6\n",
                             "dali device 1 3 5 6\n",
                             "dali device 1 1 64 6\n",
                             "dali device 1 1 5 9\n",
                             "dali device 1 1 5\n",
                             "dali fault\n",
                             "dali fault Melt\n",
                             "dali fault all x\n",
                             "dali clear now\n",
                             "dali remove\n",
                             "activate\n",
                             "menu \"A\"\n",
                             "menu A B C\n",
                             "dali latency\n",
                             "dali latency x\n",
                             "dali latency 70000\n",
                             "dali latency 40 Melt\n",
                             "dali late all\n",
                             "dali late Melt 40\n",
                             "dali late all 40 x\n"}) {
        const auto r = ParseScenario(QString::fromUtf8(text));
        EXPECT_FALSE(r.ok) << text;
        EXPECT_EQ(r.errorLine, 1) << text;
    }
}

}  // namespace
