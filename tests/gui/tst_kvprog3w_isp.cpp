// The ISP tab of the 3-wire page against the simulated desk: image checks, the
// image stored in the programmer and read back, and the lot firmware update.

#include "core/data/LotRecord.h"
#include "core/data/ModuleDirectory.h"
#include "core/data/TextCodec.h"
#include "core/fw/FirmwareImageHeader.h"
#include "core/link/FirmwareTransfer.h"
#include "core/sim/SimBackend.h"
#include "gui/app/CMainFrame.h"
#include "gui/app/COutputWnd.h"
#include "gui/prog3w/KvProg3w_ISP.h"
#include "gui/prog3w/KvProg_3Wire.h"
#include "support/SampleBlocks.h"
#include "support/TestSupport.h"
#include "support/gui/PageProbe.h"
#include "support/gui/SessionFixture.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

namespace {

// Builds the image with BuildDriverFirmwareImage; images above 400 bytes get their header at 0x100
// and smaller ones at 0, and std::nullopt as buildTime leaves the build time out of the header.
QByteArray Image(uint16_t powerId, uint16_t version, size_t size, std::optional<uint32_t> buildTime = 1750000000u)
{
    DriverImageSpec setup;
    setup.powerId = powerId;
    setup.version = version;
    setup.size = size;
    setup.buildTime = buildTime;
    setup.headerOffset = size > 400 ? 0x100 : 0;
    const std::vector<uint8_t> bytes = BuildDriverFirmwareImage(setup);
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

// The requests sent, as bytes from the report's start marker on.
QList<QByteArray> SentRequests(const QStringList& comLines)
{
    QList<QByteArray> out;
    for (const QString& line : comLines) {
        const qsizetype at = line.indexOf(QStringLiteral("<-Tx("));
        // Lines without the marker are skipped.
        if (at < 0)
            continue;
        // The hex text starts after the first ')' that follows the marker; spaces are dropped
        // before decoding.
        const QString hex = line.mid(line.indexOf(QLatin1Char(')'), at) + 1).trimmed();
        out << QByteArray::fromHex(hex.toLatin1().replace(' ', ""));
    }
    return out;
}

}  // namespace

// Each slot gets its own data root named after the test function, created in init.
class TestKvProg3wIsp : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_root;

    struct Page {
        explicit Page(const QString& root)
            : fx(root, [](SessionFixture& f) { f.sim.attach(SimProgrammerKind::ThreeWire); })
        {
            page = fx.waitForPage<KvProg_3Wire>();
            // The ISP tab is reached through the 3-wire page that waitForPage returned.
            isp = page->ispPage();
        }
        template <class T>
        T* child(const char* name) const
        {
            // Looks a child up on the whole page by object name, so widgets on every tab are
            // found.
            return ::child<T>(page, name);
        }
        QString text(const char* name) const { return child<QLineEdit>(name)->text(); }
        QString write(const QString& name, const QByteArray& bytes) const
        {
            // Files are written into the module directory; an empty path comes back when open or
            // write fails.
            const QString path = QDir(ModuleDirectory()).filePath(name);
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
                return {};
            return path;
        }
        // Chooses the file with the browse dialog.
        void choose(const QString& path)
        {
            // The path is queued before the click because the browse button asks the prompts for a
            // file when clicked.
            fx.prompts.queueOpenFile(path);
            child<QToolButton>("browseToolButton")->click();
        }
        QString lotStatus() const { return text("ispLotStatusLineEdit"); }

        SessionFixture fx;
        KvProg_3Wire* page = nullptr;
        KvProg3w_ISP* isp = nullptr;
    };

private Q_SLOTS:
    void init()
    {
        m_root = m_dir.filePath(QString::fromLatin1(QTest::currentTestFunction()));
        // FreshDataRoot must succeed, or every check of the slot would run on an unknown root.
        QVERIFY(FreshDataRoot(m_root));
    }
    void cleanup() { SetModuleDirectory(QString()); }

    void imageChecks()
    {
        Page p(m_root);
        // Start lot stays disabled until an image is selected.
        QVERIFY(!p.child<QPushButton>("startLotUpdatePushButton")->isEnabled());
        struct Case {
            const char* name;
            QByteArray bytes;
            const char* modelText;
            const char* message;  // "" for none
        };
        // 14849 bytes is one over the 14848 accepted below; the upper-case extension is refused by
        // name; bytes without a header and PowerID 1077 each change the model text but raise no
        // message.
        const Case cases[] = {
            {"big.bin", Image(1001, 0x0102, 14849), "Size out of range", "Size out of range"},
            {"upper.BIN", Image(1001, 0x0102, 4096), "Firmware File Error", "Please Select Right Firmware"},
            {"plain.bin", QByteArray(2048, '\x33'), "FirmwareFile Invalid", ""},
            {"unknown.bin", Image(1077, 0x0102, 4096), "Unknow Driver Model", ""},
        };
        for (const Case& c : cases) {
            p.fx.prompts.clear();
            p.choose(p.write(QString::fromLatin1(c.name), c.bytes));
            QCOMPARE(p.text("firmwareModelLineEdit"), QString::fromLatin1(c.modelText));
            QCOMPARE(p.fx.prompts.messages().join(QLatin1Char('|')), QString::fromLatin1(c.message));
            // Each refused case leaves no image selected.
            QVERIFY(!p.isp->imageSelected());
        }
        // The version field keeps the last case's value: 0x0102 shows as "1.2" although that model
        // is unknown.
        QCOMPARE(p.text("firmwareVersionLineEdit"), QStringLiteral("1.2"));  // shown even for an unknown model

        // The largest image is taken; the page follows its model with this tab in front.
        QCOMPARE(p.page->config().model.PowerID, 1000);
        // A 14848-byte image of PowerID 1001 is taken, and the page switches from model 1000 to
        // KV-120W-3W, in the combo box too.
        p.choose(p.write(QStringLiteral("KV-120W-3W.bin"), Image(1001, 0x0102, 14848)));
        QVERIFY(p.isp->imageSelected());
        QCOMPARE(p.text("firmwareModelLineEdit"), QStringLiteral("KV-120W-3W"));
        QCOMPARE(p.page->config().model.PowerID, 1001);
        QCOMPARE(p.child<QComboBox>("modelSelectComboBox")->currentText(), QStringLiteral("KV-120W-3W"));
        QCOMPARE(p.page->tabCaptions().join(QLatin1Char(' ')), QStringLiteral("Main ISP OTP Light Timer"));
        QCOMPARE(p.page->tabWidget()->currentWidget(), p.isp);
        // The compile time field is shown because this image carries a build time.
        QVERIFY(!p.child<QLineEdit>("compileTimeLineEdit")->isHidden());
        QVERIFY(p.fx.eventsContain(QStringLiteral("ISP Firmware is Selected")));
        QVERIFY(p.child<QPushButton>("startLotUpdatePushButton")->isEnabled());

        // No build time in the header: no compilation time.
        p.choose(p.write(QStringLiteral("old.bin"), Image(1000, 0x0100, 4096, std::nullopt)));
        QVERIFY(p.isp->imageSelected());
        QVERIFY(p.child<QLineEdit>("compileTimeLineEdit")->isHidden());

        // A path typed by hand is checked when typing ends, not at each key.
        auto* path = p.child<QLineEdit>("firmwarePathLineEdit");
        path->setFocus();
        path->selectAll();
        p.fx.prompts.clear();
        // "x.bi" typed key by key raises no message; Return ends the typing and the check refuses
        // the name.
        QTest::keyClicks(path, QStringLiteral("x.bi"));
        QVERIFY(p.fx.prompts.messages().isEmpty());
        QTest::keyClick(path, Qt::Key_Return);
        QCOMPARE(p.fx.prompts.messages(), QStringList{QStringLiteral("Please Select Right Firmware")});
    }

    void imageOfAModelWithoutIspKeepsItsTab()
    {
        Page p(m_root);
        // KV-200W-3W has no ISP function: the page follows the image's model, and the
        // tab of the image stays with it, in front and usable.
        p.choose(p.write(QStringLiteral("KV-200W-3W.bin"), Image(1004, 0x0102, 4096)));
        QVERIFY(p.isp->imageSelected());
        QCOMPARE(p.page->config().model.PowerID, 1004);
        // These captions differ from those of KV-120W-3W, yet ISP stays second.
        QCOMPARE(p.page->tabCaptions().join(QLatin1Char(' ')), QStringLiteral("Main ISP SW EOL CLO"));
        QCOMPARE(p.page->tabWidget()->currentWidget(), p.isp);
        QVERIFY(p.child<QPushButton>("startLotUpdatePushButton")->isEnabled());
        QVERIFY(p.child<QPushButton>("storeFirmwarePushButton")->isEnabled());
        // A driver of that model taken over later keeps the tab too.
        p.fx.sim.plugDriver(sample::Driver3w(2, 1004));
        QVERIFY(WaitFor([&] { return p.page->driverConnected(); }));
        QCOMPARE(p.page->tabCaptions().join(QLatin1Char(' ')), QStringLiteral("Main ISP SW EOL CLO"));
        // The lot update starts from the tab (and enables follow it).
        p.child<QPushButton>("startLotUpdatePushButton")->click();
        // The run is active right after the click, and Stop is enabled.
        QVERIFY(p.page->isLotRunActive());
        QVERIFY(p.child<QPushButton>("stopLotUpdatePushButton")->isEnabled());
        p.child<QPushButton>("stopLotUpdatePushButton")->click();
        QVERIFY(WaitFor([&] { return !p.page->isLotRunActive(); }));
    }

    void pathBeingTypedWhenADriverIsPluggedIn()
    {
        Page p(m_root);
        const QString image = p.write(QStringLiteral("KV-200W-3W.bin"), Image(1004, 0x0102, 4096));
        p.fx.frame->show();
        // The window must be active for the path field to take focus and keys.
        QVERIFY(QTest::qWaitForWindowActive(p.fx.frame));
        p.page->tabWidget()->setCurrentWidget(p.isp);
        auto* path = p.child<QLineEdit>("firmwarePathLineEdit");
        path->setFocus();
        QTRY_VERIFY(path->hasFocus());
        // The full path is typed but Return is never pressed.
        QTest::keyClicks(path, image);
        // A driver of another model comes while the path is being typed: the page
        // takes it over, and the field loses its focus to the rebuilt tabs.
        p.fx.sim.plugDriver(sample::Driver3w(1, 1001));
        // The image gets selected without Return, once the typing has ended.
        QVERIFY(WaitFor([&] { return p.isp->imageSelected(); }));
        // The take-over ended first, then the image was checked and its model taken.
        const QStringList events = p.fx.events();
        // Returns the index of the first event ending in the text, or -1 when none does.
        const auto at = [&](const QString& end) {
            for (qsizetype i = 0; i < events.size(); ++i)
                if (events[i].endsWith(end))
                    return i;
            return qsizetype(-1);
        };
        const qsizetype connected = at(QStringLiteral(") Driver Connect!"));
        const qsizetype selected = at(QStringLiteral("ISP Firmware is Selected"));
        QVERIFY(connected >= 0);
        // The event list is printed when the order check fails.
        QVERIFY2(selected > connected, qPrintable(events.join(QLatin1Char('\n'))));
        // The image's model 1004 wins over the plugged driver's model 1001.
        QCOMPARE(p.page->config().model.PowerID, 1004);
        QCOMPARE(p.child<QComboBox>("modelSelectComboBox")->currentText(), QStringLiteral("KV-200W-3W"));
        QCOMPARE(p.page->tabCaptions().join(QLatin1Char(' ')), QStringLiteral("Main ISP SW EOL CLO"));
        QCOMPARE(p.page->tabWidget()->currentWidget(), p.isp);
    }

    void storeAndReadBack()
    {
        Page p(m_root);
        // 1001 bytes with version 0x0203, which reads back as "2.3".
        const QByteArray image = Image(1000, 0x0203, 1001);
        p.choose(p.write(QStringLiteral("KV-075W-3W_2.3.bin"), image));
        QVERIFY(p.isp->imageSelected());
        // The spy records each value the bar takes during the store.
        QSignalSpy progress(p.child<QProgressBar>("firmwareProgressBar"), &QProgressBar::valueChanged);
        p.child<QPushButton>("storeFirmwarePushButton")->click();
        // The mode is set at the click, before any reply, and is back to Idle by the time the
        // success message is there.
        QCOMPARE(p.page->lotMode(), LotMode::StoringImage);
        QVERIFY(WaitFor([&] { return !p.fx.prompts.messages().isEmpty(); }));
        QCOMPARE(p.fx.prompts.lastMessage(), QStringLiteral("Download bin to Kvprog3w Success!"));
        QVERIFY(p.fx.eventsContain(QStringLiteral("KV-075W-3W Start Download bin to Kvprog3w!")));
        QVERIFY(p.fx.eventsContain(QStringLiteral("KV-075W-3W Download bin to Kvprog3w Success!")));
        QCOMPARE(p.page->lotMode(), LotMode::Idle);
        QList<int> values;
        for (const QList<QVariant>& v : progress)
            values << v.at(0).toInt();
        QVERIFY(values.size() >= 3);
        // The bar ends at 100 and then resets to 0.
        QCOMPARE(values.mid(values.size() - 3), (QList<int>{93, 100, 0}));

        // What went over the wire: begin with 1004 bytes and the sum, 20 blocks of 48 and one of 44.
        const QByteArray padded = PadFirmwareImage(image);
        const QList<QByteArray> sent = SentRequests(p.fx.frame->outputWnd()->lines(COutputWnd::ComTab));
        QList<QByteArray> begins, blocks;
        for (const QByteArray& r : sent) {
            // Index 4 is report offset 5: u8 below reads offset n at index n - 1.
            if (uchar(r[4]) == 0x35)
                begins << r;
            else if (uchar(r[4]) == 0x36)
                blocks << r;
        }
        QCOMPARE(begins.size(), 1);
        const auto u8 = [](const QByteArray& r, int reportOffset) { return uchar(r[reportOffset - 1]); };
        // The length sits at offsets 9 and 10 and the byte sum at 19 and 20, low byte first.
        QCOMPARE(u8(begins[0], 9) | (u8(begins[0], 10) << 8), 1004);
        QCOMPARE(u8(begins[0], 19) | (u8(begins[0], 20) << 8), FirmwareByteSum(padded));
        // 20 × 48 = 960 bytes plus a last block of 44 gives the 1004 padded bytes.
        QCOMPARE(blocks.size(), 21);
        for (int i = 0; i < 20; ++i)
            QCOMPARE(u8(blocks[i], 7), 48);
        QCOMPARE(u8(blocks[20], 7), 44);
        QByteArray stored;
        // The simulated programmer's stored image is copied out for the comparison.
        p.fx.sim.withProgrammer([&stored](SimProgrammer* prog) {
            stored = QByteArray(reinterpret_cast<const char*>(prog->storedImage().bytes.data()),
                                static_cast<qsizetype>(prog->storedImage().bytes.size()));
        });
        QCOMPARE(stored, padded);

        // Read back: the five lines.
        p.child<QPushButton>("uploadPushButton")->click();
        auto* info = p.child<QPlainTextEdit>("storedImagePlainTextEdit");
        QVERIFY(WaitFor([&] { return !info->toPlainText().isEmpty(); }));
        const QStringList lines = info->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Empty lines are dropped by the split, leaving exactly five.
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines[0].trimmed(), QStringLiteral("Firmware is valid, Model:KV-075W-3W"));
        QCOMPARE(lines[1].trimmed(), QStringLiteral("BinName:KV-075W-3W_2.3.bin"));
        // The compile time is FormatBuildTime of the build time Image uses by default.
        QCOMPARE(lines[2].trimmed(), QStringLiteral("CompileTime:") + FormatBuildTime(1750000000u));
        QCOMPARE(lines[3].trimmed(), QStringLiteral("FirmwareVersion:2.3"));
        QCOMPARE(lines[4].trimmed(), QStringLiteral("Config is valid!"));

        // No reply to the programmer state after the image: not stored.
        p.fx.prompts.clear();
        p.fx.sim.injectFault(SimFault{SimFaultKind::NoReply, 1, 0, 1.0, 0x34});
        p.child<QPushButton>("storeFirmwarePushButton")->click();
        QVERIFY(WaitFor([&] { return !p.fx.prompts.messages().isEmpty(); }));
        QCOMPARE(p.fx.prompts.lastMessage(), QStringLiteral("Download bin to Kvprog3w Failed!"));
        QVERIFY(p.fx.eventsContain(QStringLiteral("KV-075W-3W Download bin to Kvprog3w Failed!")));
        // And a "failed" status: an image of a model the store refuses to arm.
        p.fx.prompts.clear();
        p.fx.sim.injectFault(SimFault{SimFaultKind::StatusZero, 1, 0, 1.0, 0x34});
        p.child<QPushButton>("storeFirmwarePushButton")->click();
        QVERIFY(WaitFor([&] { return !p.fx.prompts.messages().isEmpty(); }));
        QCOMPARE(p.fx.prompts.lastMessage(), QStringLiteral("Download bin to Kvprog3w Failed!"));
    }

    // The lot update's drivers are kept in the window's lot history; Stop while Start waits for the
    // history starts no lot.
    void lotUpdateLandsInTheLotHistory()
    {
        Page p(m_root);
        // Version 0x0105 is what the drivers show as "1.5" after their update.
        p.choose(p.write(QStringLiteral("fw.bin"), Image(1000, 0x0105, 4096)));
        QVERIFY(p.isp->imageSelected());
        auto* start = p.child<QPushButton>("startLotUpdatePushButton");
        start->click();
        // Right after the click the tab waits for the lot history's answer, and Start is disabled
        // meanwhile.
        QVERIFY(p.isp->lotStarting());
        QVERIFY(!start->isEnabled());
        p.child<QPushButton>("stopLotUpdatePushButton")->click();
        // Stop during that wait drops the start: the mode stays Idle.
        QCOMPARE(p.page->lotMode(), LotMode::Idle);
        QVERIFY(WaitFor([&] { return start->isEnabled(); }));
        // 200 ms gives a late answer time to start a lot; the event check below shows none
        // started.
        QTest::qWait(200);
        QVERIFY(!p.fx.eventsContain(QStringLiteral("KV-075W-3W Start Lot ISP!")));
        QCOMPARE(p.page->lotMode(), LotMode::Idle);

        start->click();
        // This time the wait ends with the lot started.
        QVERIFY(WaitFor([&] { return !p.isp->lotStarting(); }));
        p.fx.sim.plugDriver(sample::Driver3w(1));
        QTRY_COMPARE_WITH_TIMEOUT(p.text("ispCounterLineEdit"), QStringLiteral("1"), 20000);
        p.child<QPushButton>("stopLotUpdatePushButton")->click();
        QTRY_COMPARE_WITH_TIMEOUT(p.page->lotMode(), LotMode::Idle, 20000);
        HistoryNow h;
        // The comma expression reads the history again at each poll and keeps the last read in h;
        // lots[0] is the newer run, lots[1] the dropped start.
        QTRY_VERIFY_WITH_TIMEOUT((h = ReadDataRootHistory(), h.lots.size() == 2 && !h.lots[0].finalState.isEmpty()),
                                 10000);
        QCOMPARE(h.lots[1].finalState, QStringLiteral("Aborted"));  // the start Stop dropped
        QCOMPARE(h.lots[0].mode, HistoryMode::Firmware3w);
        QCOMPARE(h.lots[0].model, QStringLiteral("KV-075W-3W"));
        QCOMPARE(h.lots[0].finalState, QStringLiteral("Stopped"));
        QCOMPARE(h.lots[0].passed, 1);
        QCOMPARE(h.newestDrivers.size(), size_t(1));
        // The UID ends in the sample driver's index 1.
        QCOMPARE(h.newestDrivers[0].uid, QStringLiteral("4B56335700000001"));
        QCOMPARE(h.newestDrivers[0].result, HistoryResult::Isp);
        QCOMPARE(h.newestDrivers[0].firmwareAfter, QStringLiteral("1.5"));
    }

    void lotUpdate()
    {
        Page p(m_root);
        p.choose(p.write(QStringLiteral("fw.bin"), Image(1000, 0x0105, 4096)));
        QVERIFY(p.isp->imageSelected());
        // The model list changed after the image was chosen: drivers are still judged by the image.
        auto* combo = p.child<QComboBox>("modelSelectComboBox");
        // setCurrentIndex does not emit activated, which Qt emits only on user interaction, so the
        // test emits it to make the page switch model.
        combo->setCurrentIndex(1);
        Q_EMIT combo->activated(1);
        QCOMPARE(p.page->config().model.PowerID, 1001);

        p.child<QPushButton>("startLotUpdatePushButton")->click();
        QVERIFY(WaitFor([&] { return !p.isp->lotStarting(); }));  // the lot history's answer starts the lot
        QCOMPARE(p.page->lotMode(), LotMode::LotFirmwareUpdate);
        QCOMPARE(p.lotStatus(), QStringLiteral("Wait Driver Connect"));
        QVERIFY(p.fx.eventsContain(QStringLiteral("KV-075W-3W Start Lot ISP!")));

        p.fx.sim.plugDriver(sample::Driver3w(1));
        // One updated driver brings the counter to 1.
        QTRY_COMPARE_WITH_TIMEOUT(p.lotStatus(), QStringLiteral("Program Success And Remove"), 20000);
        QCOMPARE(p.text("ispCounterLineEdit"), QStringLiteral("1"));
        QVERIFY(p.fx.eventsContain(QStringLiteral("KV-075W-3W(UID:0x4B56335700000001) ISP Start...\r\n")));
        QVERIFY(p.fx.eventsContain(QStringLiteral("KV-075W-3W(UID:0x4B56335700000001) ISP Success!\r\n")));
        p.fx.sim.unplugDriver();
        QTRY_COMPARE_WITH_TIMEOUT(p.lotStatus(), QStringLiteral("Wait Driver Connect"), 10000);
        p.fx.sim.plugDriver(sample::Driver3w(2));
        QTRY_COMPARE_WITH_TIMEOUT(p.text("ispCounterLineEdit"), QStringLiteral("2"), 20000);
        const QString path =
            LotRecordPath(LotRecorder::Isp, QStringLiteral("KV-075W-3W"), p.fx.clock.now());  // the image's model
        // The ISP record for the image's model and the fixed clock's time.
        const QStringList csv = CsvLines(path);
        // A header plus one row for each of drivers 1 and 2.
        QCOMPARE(csv.size(), 3);
        QCOMPARE(csv[0], LotIspHeader());
        // Each row begins with its number, model and UID, then three versions; the last is the
        // image's 1.5.
        QVERIFY(csv[1].startsWith(QStringLiteral("1,KV-075W-3W,4B56335700000001,1.0,1.0,1.5,")));
        QVERIFY(csv[2].startsWith(QStringLiteral("2,KV-075W-3W,4B56335700000002,1.0,1.0,1.5,")));

        // The same driver again: it runs the image's version already.
        p.fx.sim.unplugDriver();
        QTRY_COMPARE_WITH_TIMEOUT(p.lotStatus(), QStringLiteral("Wait Driver Connect"), 10000);
        // replugDriver brings back driver 2, which already runs 1.5, so the status is Duplicate
        // ISP.
        QVERIFY(p.fx.sim.replugDriver());
        QTRY_COMPARE_WITH_TIMEOUT(p.lotStatus(), QStringLiteral("Duplicate ISP"), 10000);
        // A driver of another model.
        p.fx.sim.plugDriver(sample::Driver3w(3, 1001));
        QTRY_COMPARE_WITH_TIMEOUT(p.lotStatus(), QStringLiteral("Driver model mismatch"), 10000);

        // Pulled out during its transfer: a failure, no row; the next driver is updated.
        p.fx.sim.unplugDriver();
        QTRY_COMPARE_WITH_TIMEOUT(p.lotStatus(), QStringLiteral("Wait Driver Connect"), 10000);
        // The fault cuts driver 4 off during its transfer, so it adds no row (still 3 lines) and
        // does not count; driver 5 brings the counter to 3.
        p.fx.sim.injectFault(SimFault{SimFaultKind::UnplugDriver, 1, 5, 1.0, 0x21});
        p.fx.sim.plugDriver(sample::Driver3w(4));
        QTRY_COMPARE_WITH_TIMEOUT(p.lotStatus(), QStringLiteral("Program Failure!"), 20000);
        QVERIFY(p.fx.eventsContain(QStringLiteral("KV-075W-3W(UID:0x4B56335700000004) ISP Failure!\r\n")));
        QCOMPARE(CsvLines(path).size(), 3);
        QTRY_COMPARE_WITH_TIMEOUT(p.lotStatus(), QStringLiteral("Wait Driver Connect"), 10000);
        p.fx.sim.plugDriver(sample::Driver3w(5));
        QTRY_COMPARE_WITH_TIMEOUT(p.text("ispCounterLineEdit"), QStringLiteral("3"), 20000);

        // Stop: the run ends, the next poll shows the driver's new version.
        p.child<QPushButton>("stopLotUpdatePushButton")->click();
        QCOMPARE(p.page->lotMode(), LotMode::Idle);
        QVERIFY(p.fx.eventsContain(QStringLiteral("KV-075W-3W Stop Lot ISP!")));
        // After the stop the page's next poll shows the driver at V:1.5.
        QTRY_VERIFY_WITH_TIMEOUT(p.text("firmwareRevisionLineEdit").contains(QStringLiteral("(V:1.5)")), 10000);
    }

    // The bytes checked when the image was chosen are the bytes sent, even when the file changes
    // afterwards; a stop during a driver's transfer waits for its result, which is counted and recorded.
    void checkedBytesAreSentAndStopWaitsForTheResult()
    {
        Page p(m_root);
        const QByteArray image = Image(1000, 0x0105, 14848);
        const QString path = p.write(QStringLiteral("fw.bin"), image);
        p.choose(path);
        QVERIFY(p.isp->imageSelected());
        // The file is overwritten with another model and size after selection; write must succeed
        // for the check below to mean anything.
        QVERIFY(!p.write(QStringLiteral("fw.bin"), Image(1001, 0x0109, 2048)).isEmpty());
        p.child<QPushButton>("storeFirmwarePushButton")->click();
        QVERIFY(WaitFor([&] { return !p.fx.prompts.messages().isEmpty(); }));
        QCOMPARE(p.fx.prompts.lastMessage(), QStringLiteral("Download bin to Kvprog3w Success!"));
        QByteArray stored;
        p.fx.sim.withProgrammer([&stored](SimProgrammer* prog) {
            stored = QByteArray(reinterpret_cast<const char*>(prog->storedImage().bytes.data()),
                                static_cast<qsizetype>(prog->storedImage().bytes.size()));
        });
        // The programmer holds the first image, padded, so the bytes checked at selection are the
        // ones stored.
        QCOMPARE(stored, PadFirmwareImage(image));

        p.child<QPushButton>("startLotUpdatePushButton")->click();
        p.fx.sim.plugDriver(sample::Driver3w(1));
        QTRY_COMPARE_WITH_TIMEOUT(p.lotStatus(), QStringLiteral("ISP Programming..."), 20000);
        auto* stop = p.child<QPushButton>("stopLotUpdatePushButton");
        // Stop during programming disables itself, keeps the mode and logs no stop until the
        // driver's result is in.
        stop->click();  // the transfer or its check is still on its way
        QVERIFY(!stop->isEnabled());
        QCOMPARE(p.page->lotMode(), LotMode::LotFirmwareUpdate);
        QVERIFY(!p.fx.eventsContain(QStringLiteral("KV-075W-3W Stop Lot ISP!")));
        // Once the result arrives the run ends Idle, with the driver counted and recorded.
        QTRY_COMPARE_WITH_TIMEOUT(p.page->lotMode(), LotMode::Idle, 20000);
        QCOMPARE(p.lotStatus(), QStringLiteral("Program Success And Remove"));
        QCOMPARE(p.text("ispCounterLineEdit"), QStringLiteral("1"));
        QVERIFY(p.fx.eventsContain(QStringLiteral("KV-075W-3W(UID:0x4B56335700000001) ISP Success!\r\n")));
        QVERIFY(p.fx.eventsContain(QStringLiteral("KV-075W-3W Stop Lot ISP!")));
        const QStringList csv =
            CsvLines(LotRecordPath(LotRecorder::Isp, QStringLiteral("KV-075W-3W"), p.fx.clock.now()));
        QCOMPARE(csv.size(), 2);
        QVERIFY(csv[1].startsWith(QStringLiteral("1,KV-075W-3W,4B56335700000001,1.0,1.0,1.5,")));
        // Bytes 10 and 11 of the driver's memory, low byte first, hold the image's version 0x0105.
        QCOMPARE(p.fx.sim.driverMemory()[10] | (p.fx.sim.driverMemory()[11] << 8), 0x0105);
    }

    // The programmer pulled out during a transfer: the lot ends with "Program Stop!" and no row; a store
    // in progress is reported failed.
    void programmerLeavingEndsTheLotAndTheStore()
    {
        {
            // The inner block destroys this page before the second is built on the same data root.
            Page p(m_root);
            p.choose(p.write(QStringLiteral("fw.bin"), Image(1000, 0x0105, 14848)));
            p.child<QPushButton>("startLotUpdatePushButton")->click();
            // The fault is set after Start and before the driver is plugged, so it hits that
            // driver's transfer.
            p.fx.sim.injectFault(SimFault{SimFaultKind::UnplugProgrammer, 1, 3, 1.0, 0x21});
            p.fx.sim.plugDriver(sample::Driver3w(1));
            QTRY_COMPARE_WITH_TIMEOUT(p.lotStatus(), QStringLiteral("Program Stop!"), 20000);
            QCOMPARE(p.page->lotMode(), LotMode::Idle);
            QVERIFY(p.fx.eventsContain(QStringLiteral("KV-075W-3W(UID:0x4B56335700000001) ISP Start...\r\n")));
            QVERIFY(!p.fx.eventsContain(QStringLiteral("KV-075W-3W(UID:0x4B56335700000001) ISP Success!\r\n")));
            // The file holds the header alone: no row for the driver.
            QCOMPARE(CsvLines(LotRecordPath(LotRecorder::Isp, QStringLiteral("KV-075W-3W"), p.fx.clock.now())),
                     QStringList{LotIspHeader()});
        }
        Page p(m_root);
        p.choose(p.write(QStringLiteral("fw.bin"), Image(1000, 0x0105, 14848)));
        // Set before the click so it hits the store's transfer.
        p.fx.sim.injectFault(SimFault{SimFaultKind::UnplugProgrammer, 1, 3, 1.0, 0x36});
        p.child<QPushButton>("storeFirmwarePushButton")->click();
        QVERIFY(WaitFor([&] { return !p.fx.prompts.messages().isEmpty(); }));
        QCOMPARE(p.fx.prompts.lastMessage(), QStringLiteral("Download bin to Kvprog3w Failed!"));
        // The failed store returns the mode to Idle.
        QCOMPARE(p.page->lotMode(), LotMode::Idle);
    }

    // The tour of the tab (res/scenarios/3wire-isp.txt) runs with its own checks; what it saved
    // holds the store's requests, the stored image, the read-back, the messages and the lot's rows.
    void ispScenario()
    {
        ScenarioPrompts prompts;
        // One ScenarioPrompts object answers the frame's prompts and is given to the runner, which
        // writes prompts.txt among its outputs.
        SessionFixture fx(m_root, [&prompts](SessionFixture& f) { f.framePrompts = &prompts; });
        QTemporaryDir out;
        QString error;
        const std::unique_ptr<ScenarioRunner> runner =
            ShippedScenario(fx, QStringLiteral("3wire-isp.txt"), out.path(), &prompts, &error);
        // A null runner comes with error text, which QVERIFY2 prints.
        QVERIFY2(runner, qPrintable(error));
        fx.frame->show();
        runner->start();
        QTRY_VERIFY_WITH_TIMEOUT(runner->isFinished(), 200000);
        QVERIFY2(runner->exitCode() == 0, qPrintable(runner->message()));
        const auto read = [&out](const char* name) {
            QFile f(out.filePath(QStringLiteral("scenario-out/isp/") + QString::fromLatin1(name)));
            // A missing file reads as an empty array, so a comparison fails instead of the test
            // crashing.
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };

        // The scenario's four messages, in the order raised.
        QCOMPARE(QString::fromUtf8(read("prompts.txt")).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
                 (QStringList{QStringLiteral("Size out of range"), QStringLiteral("Please Select Right Firmware"),
                              QStringLiteral("Download bin to Kvprog3w Success!"),
                              QStringLiteral("Download bin to Kvprog3w Failed!")}));

        // The image of 1,001 bytes went out as 1,004 in 21 blocks, and the programmer holds it so.
        const QByteArray padded = PadFirmwareImage(read("KV-075W-3W_1.5.bin"));
        // 1001 bytes pad to 1004.
        QCOMPARE(padded.size(), 1004);
        QCOMPARE(read("stored-image.bin"), padded);
        QList<int> blockLengths;
        int begins = 0;
        // The stored COM log is decoded with FromGbk before SentRequests parses its lines.
        for (const QByteArray& r : SentRequests(FromGbk(read("store-com-log.txt")).split(QLatin1Char('\n')))) {
            const auto u8 = [&r](int reportOffset) { return uchar(r[reportOffset - 1]); };
            if (u8(5) == 0x35) {
                ++begins;
                QCOMPARE(u8(9) | (u8(10) << 8), 1004);
                QCOMPARE(u8(19) | (u8(20) << 8), FirmwareByteSum(padded));
            } else if (u8(5) == 0x36) {
                blockLengths << u8(7);
            }
        }
        QCOMPARE(begins, 1);
        // Twenty blocks of 48, then one of 44.
        QCOMPARE(blockLengths, QList<int>(20, 48) << 44);

        const QString texts = QString::fromUtf8(read("stored-texts.txt"));
        // The stored texts are saved with each newline written as backslash and n, hence the
        // escaped \\n in the expected text.
        QVERIFY2(texts.contains(QStringLiteral("Firmware is valid, Model:KV-075W-3W\\nBinName:KV-075W-3W_1.5.bin\\n"
                                               "CompileTime:%1\\nFirmwareVersion:1.5\\nConfig is valid!\\n")
                                    .arg(FormatBuildTime(1750000000u))),
                 qPrintable(texts));

        const QString events = FromGbk(read("event-log.txt"));
        for (const char* line :
             {"KV-075W-3W Download bin to Kvprog3w Success!", "KV-075W-3W Download bin to Kvprog3w Failed!",
              "KV-075W-3W Start Lot ISP!", "KV-075W-3W(UID:0x4B56335700000001) ISP Success!",
              "KV-075W-3W(UID:0x4B56335700000002) ISP Success!", "KV-075W-3W(UID:0x4B56335700000004) ISP Failure!",
              "KV-075W-3W(UID:0x4B56335700000005) ISP Success!", "KV-075W-3W Stop Lot ISP!"})
            QVERIFY2(events.contains(QString::fromLatin1(line)), line);
        // Driver 3, of the other model, never gets an ISP line.
        QVERIFY(!events.contains(QStringLiteral("4B56335700000003) ISP")));  // the other model is not touched

        // After the lot the page's poll shows the last driver's new firmware.
        QVERIFY(QString::fromUtf8(read("after-lot.txt"))
                    .split(QLatin1Char('\n'))
                    .contains(QStringLiteral("firmwareRevisionLineEdit\tQLineEdit\ton\tKV-075W-3W(V:1.5) %1")
                                  .arg(FormatBuildTime(1750000000u))));

        const QStringList csv = CsvLines(LotRecordPath(LotRecorder::Isp, QStringLiteral("KV-075W-3W"), fx.clock.now()));
        // A header plus rows for drivers 1, 2 and 5; driver 3 mismatched and driver 4 failed.
        QCOMPARE(csv.size(), 4);
        QCOMPARE(csv[0], LotIspHeader());
        int row = 1;
        for (const char* uid : {"4B56335700000001", "4B56335700000002", "4B56335700000005"}) {
            // The row number in the first column matches the counter, 1 to 3.
            const QString start =
                QStringLiteral("%1,KV-075W-3W,%2,1.0,1.0,1.5,").arg(row).arg(QString::fromLatin1(uid));
            QVERIFY2(csv[row].startsWith(start), qPrintable(csv[row]));
            ++row;
        }
    }
};

QTEST_MAIN(TestKvProg3wIsp)
#include "tst_kvprog3w_isp.moc"
