/*
 * Tests the DALIGW_IAP firmware dialog against a simulated programmer reached through CHidLink and
 * a DriverSession. A Desk builds the simulator, link and session in that order and opens the link,
 * so each test starts with a connected three-wire programmer. Tests call prepare to fill the
 * version text, pick a file and call startIsp, which either refuses with one recorded message or
 * starts a transfer that goes on in the background. Transfer tests poll transferRunning and then
 * read the messages collected by RecordingPrompts; one test reads the link's log records to see
 * the lengths the requests carried.
 */
#include "core/link/CHidLink.h"
#include "core/link/Commands.h"
#include "core/session/DriverSession.h"
#include "core/sim/SimBackend.h"
#include "gui/app/DALIGW_IAP.h"
#include "support/RecordingPrompts.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

class TestFirmwareDialog : public QObject {
    Q_OBJECT

    struct Desk {
        // Latencies of 100 µs keep transfers quick while still running them through the
        // simulator's timing.
        Desk()
        {
            sim.setReplyLatency(std::chrono::microseconds(100));
            sim.setEraseLatency(std::chrono::microseconds(100));
            // This programmer shows firmware 4 and hardware 3 in the info text, and the checks
            // after an update expect firmware above 4.
            sim.attach(SimProgrammerKind::ThreeWire, uint16_t(4));
            // Init then Open; notConnectedDisablesStart runs Init alone to get a link that is not
            // connected.
            link.Init();
            link.Open();
        }
        uint16_t firmware()
        {
            uint16_t fw = 0, hw = 0;
            // Returns the firmware half of the version query; the hardware value is not used.
            return QueryFirmwareVersion(link, fw, hw) ? fw : 0xFFFF;
        }
        SimBackend sim;
        RecordingPrompts prompts;
        // link is declared after sim and prompts, and session after link, so each is built from
        // members already constructed.
        CHidLink link{sim, nullptr, &prompts, nullptr};
        DriverSession session{&link, ProgrammerFamily::ThreeWire};
    };

    QTemporaryDir m_dir;

    QString makeFile(const QString& name, qint64 size)
    {
        // Each file goes into a subdirectory named after its size, so a case with the same name
        // and another size gets its own file.
        const QString sub = m_dir.filePath(QString::number(size));
        QDir().mkpath(sub);
        const QString path = sub + QLatin1Char('/') + name;
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        // The content is size copies of 0x5A; the dialog is checked on name, size and file type
        // here.
        f.write(QByteArray(size, '\x5A'));
        return path;
    }

private Q_SLOTS:
    // The embedded image is 28388 bytes.
    void builtInImageIsTheEmbeddedBlock() { QCOMPARE(DALIGW_IAP::BuiltInImage().size(), 28388); }

    void fileModeShowsVersionsAndChecksTheFile()
    {
        Desk d;
        QVERIFY(d.link.IsConnected());
        DALIGW_IAP dlg(&d.session, d.prompts);
        dlg.prepare();
        // prepare asks the programmer for its versions and shows them in the info box.
        QCOMPARE(dlg.infoBox()->toPlainText(), QStringLiteral("Current Firmware:4,Hardware:3"));
        QVERIFY(dlg.startButton()->isEnabled());

        struct Case {
            QString name;
            qint64 size;
            QString message;  // empty: accepted
        } cases[] = {
            {QStringLiteral("hid_app.bin"), 100, QStringLiteral("Bin File Failure！")},
            {QStringLiteral("HID_APP.BIN"), 100, QStringLiteral("Bin File Failure！")},
            {QStringLiteral("HID_APP.bin"), 124929, QStringLiteral("Size Exceed 122K！")},
        };
        // Only the exact name HID_APP.bin passes: lower case and an upper-case extension are
        // refused, and 124929 bytes is one over 122 × 1024 = 124928, the size
        // fileModeUpdateSucceedsAndCanRunAgain shows accepted.
        for (const Case& c : cases) {
            d.prompts.clear();
            dlg.setFileName(makeFile(c.name, c.size));
            // The length field shows the file's size even when startIsp then refuses it.
            QCOMPARE(dlg.lengthEdit()->text(), QString::number(c.size));
            QVERIFY(!dlg.startIsp());
            // Prompts are cleared per case, so each refusal records exactly its one message.
            QCOMPARE(d.prompts.messages(), QStringList{c.message});
        }
    }

    // A FIFO (or a device) named HID_APP.bin is neither opened while its name is typed nor by Start:
    // either would hold the window until something wrote into it.
    void fifoUnderTheNameNeitherHangsNorStarts()
    {
        Desk d;
        DALIGW_IAP dlg(&d.session, d.prompts);
        dlg.prepare();
        const QString sub = m_dir.filePath(QStringLiteral("fifo"));
        QDir().mkpath(sub);
        const QString path = sub + QStringLiteral("/HID_APP.bin");
        // mkfifo returns 0 on success; the FIFO carries the accepted name, so only its file type
        // can get it refused.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        QLineEdit* edit = dlg.findChild<QLineEdit*>(QStringLiteral("fileLineEdit"));
        QVERIFY(edit);
        edit->clear();
        // keyClicks types one character at a time, so the name check runs for every prefix of the
        // path, including the full name of the FIFO.
        QTest::keyClicks(edit, path);  // every keystroke looks at the name
        // No length is shown for something that is not a regular file.
        QCOMPARE(dlg.lengthEdit()->text(), QString());
        QVERIFY(!dlg.startIsp());
        QCOMPARE(d.prompts.messages(), QStringList{path + QStringLiteral(" is not a regular file")});
        // The refusal leaves Start enabled so another file can be tried.
        QVERIFY(dlg.startButton()->isEnabled());
    }

    // A programmer that answers in more than ten milliseconds still shows its
    // versions as the dialog opens.
    void slowProgrammerShowsItsVersions_data()
    {
        QTest::addColumn<int>("latencyMs");
        // Both rows are above ten milliseconds, the bound named above.
        QTest::newRow("12 ms") << 12;
        QTest::newRow("40 ms") << 40;
    }
    void slowProgrammerShowsItsVersions()
    {
        QFETCH(int, latencyMs);
        Desk d;
        // Overrides the 100 µs reply latency set by Desk before the dialog is built, so prepare
        // meets the slow replies.
        d.sim.setReplyLatency(std::chrono::milliseconds(latencyMs));
        DALIGW_IAP dlg(&d.session, d.prompts);
        dlg.prepare();
        QCOMPARE(dlg.infoBox()->toPlainText(), QStringLiteral("Current Firmware:4,Hardware:3"));
    }

    void fileModeUpdateSucceedsAndCanRunAgain()
    {
        Desk d;
        DALIGW_IAP dlg(&d.session, d.prompts);
        dlg.prepare();
        // 124928 bytes is the largest size the dialog accepts.
        dlg.setFileName(makeFile(QStringLiteral("HID_APP.bin"), 124928));
        QVERIFY(dlg.startIsp());
        // Start is disabled as soon as the transfer begins.
        QVERIFY(!dlg.startButton()->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.transferRunning(), 60000);
        QTRY_COMPARE(d.prompts.messages(), QStringList{QStringLiteral("Firmware Update Success！")});
        // After success the bar is back at 0 and Start is enabled again, so a second update can
        // run.
        QCOMPARE(dlg.progressBar()->value(), 0);
        QVERIFY(dlg.startButton()->isEnabled());
        // The programmer reports firmware above the 4 it started with.
        QVERIFY(d.firmware() > 4);
    }

    void smallImagesArePaddedToFourAndSentInBlocksOf48()
    {
        const struct {
            qint64 size;
            uint32_t sentLength;
            QList<int> blocks;
        } cases[] = {{100, 100, {48, 48, 4}}, {101, 104, {48, 48, 8}}};
        for (const auto& c : cases) {
            Desk d;
            DALIGW_IAP dlg(&d.session, d.prompts);
            dlg.prepare();
            ReportRecord r;
            // Drains the records left by prepare, so the loop below reads the transfer's requests
            // only.
            while (d.link.PopLogRecord(r)) {}
            dlg.setFileName(makeFile(QStringLiteral("HID_APP.bin"), c.size));
            QVERIFY(dlg.startIsp());
            QTRY_VERIFY_WITH_TIMEOUT(!dlg.transferRunning(), 30000);
            QTRY_COMPARE(d.prompts.messages(), QStringList{QStringLiteral("Firmware Update Success！")});
            uint32_t beginLength = 0;
            QList<int> blocks;
            while (d.link.PopLogRecord(r)) {
                // Records with a nonzero direction are skipped; only direction 0 is read.
                if (r.direction != 0)
                    continue;
                if (r.data[5] == 0x10)
                    beginLength = r.data[9] | r.data[10] << 8 | r.data[11] << 16 | uint32_t(r.data[12]) << 24;
                if (r.data[5] == 0x11)
                    blocks << r.data[7];
            }
            QCOMPARE(beginLength, c.sentLength);
            QCOMPARE(blocks, c.blocks);
        }
    }

    void unplugMidTransferFailsAndLeavesTheDialogUsable()
    {
        Desk d;
        DALIGW_IAP dlg(&d.session, d.prompts);
        dlg.prepare();
        dlg.setFileName(makeFile(QStringLiteral("HID_APP.bin"), 60000));
        QVERIFY(dlg.startIsp());
        // Waiting for progress above 5 makes the removal land in the middle of the transfer.
        QTRY_VERIFY(dlg.progressBar()->value() > 5);
        // remove takes the programmer away from the simulator while the transfer runs.
        d.sim.remove();
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.transferRunning(), 30000);
        QTRY_COMPARE(d.prompts.messages(), QStringList{QStringLiteral("Firmware Update Failure！")});
        // After the failure message Start is enabled again.
        QVERIFY(dlg.startButton()->isEnabled());
    }

    void builtInModeClosesWithoutMessage()
    {
        Desk d;
        DALIGW_IAP dlg(&d.session, d.prompts);
        // Mode and infoText are set before show, and prepare is not called; the info box shows
        // infoText as given.
        dlg.mode = DALIGW_IAP::BuiltInMode;
        dlg.infoText = QStringLiteral("KvProg-3Wire firmware version is V4.");
        dlg.show();
        QCOMPARE(dlg.infoBox()->toPlainText(), dlg.infoText);
        // In built-in mode the file field is hidden, and startIsp starts without any file.
        QVERIFY(!dlg.fileEdit()->isVisible());
        QVERIFY(dlg.startIsp());
        // On success the dialog closes itself with Accepted and records no message.
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.isVisible(), 60000);
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QVERIFY(d.prompts.messages().isEmpty());
        QVERIFY(d.firmware() > 4);
    }

    void notConnectedDisablesStart()
    {
        SimBackend sim;
        RecordingPrompts prompts;
        CHidLink link(sim, nullptr, &prompts, nullptr);
        // Init without Open leaves the link closed, so prepare shows versions 0 and 0 and disables
        // both Start and the file field.
        link.Init();
        DriverSession session(&link, ProgrammerFamily::ThreeWire);
        DALIGW_IAP dlg(&session, prompts);
        dlg.prepare();
        QCOMPARE(dlg.infoBox()->toPlainText(), QStringLiteral("Current Firmware:0,Hardware:0"));
        QVERIFY(!dlg.startButton()->isEnabled());
        QVERIFY(!dlg.fileEdit()->isEnabled());
    }
};

QTEST_MAIN(TestFirmwareDialog)
#include "tst_firmwaredialog.moc"
