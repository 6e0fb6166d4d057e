/*
 * Drives ScenarioRunner, which plays text scripts of steps, against a small Playground window and
 * against the real main frame with a simulated programmer desk and DALI gateway. Each script is
 * parsed and handed to a runner through a ScenarioHost naming the window, simulator, prompts, log
 * source and base directory for written files. The runner plays until it finishes; the test then
 * checks the exit code, the message naming the failing line, and the widgets, simulator state and
 * files left behind. init gives every test a cleared simulator, fresh prompts and a new
 * Playground; tests that need the main frame drop the Playground first. Further tests cover
 * WidgetTextLines output, the simulator dock, DeviceBackends setup and prompt answer mapping.
 */
#include "core/app/AppSettings.h"
#include "core/app/Clock.h"
#include "core/data/ModuleDirectory.h"
#include "core/data/TextCodec.h"
#include "core/fw/FirmwareImageHeader.h"
#include "core/sim/SimBackend.h"
#include "core/sim/SimDaliGateway.h"
#include "gui/app/CLumideskApp.h"
#include "gui/app/COutputWnd.h"
#include "gui/app/CPhysicsDevView.h"
#include "gui/app/PageRegistry.h"
#include "gui/app/QtSoundPlayer.h"
#include "gui/sim/DeviceBackends.h"
#include "gui/sim/ScenarioPrompts.h"
#include "gui/sim/ScenarioRunner.h"
#include "gui/sim/SimulatorDock.h"
#include "gui/sim/WidgetTexts.h"
#include "support/RecordingSoundPlayer.h"
#include "support/TestSupport.h"

#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QValueAxis>
#include <QtTest>

#include <memory>

// A window with one widget of each kind a scenario touches.
class Playground : public QMainWindow {
public:
    // Builds every widget a script looks up by object name or caption. open and disabled get no
    // object name, so scripts can reach them only by caption, and the two menu actions give
    // expect-enabled and expect a target that is not a widget.
    explicit Playground(Prompts* prompts) : m_prompts(prompts)
    {
        auto* body = new QWidget(this);
        auto* layout = new QVBoxLayout(body);
        ask = new QPushButton(QStringLiteral("&Ask"), body);
        ask->setObjectName(QStringLiteral("askButton"));
        open = new QPushButton(QStringLiteral("Open file"), body);
        modal = new QPushButton(QStringLiteral("Settings..."), body);
        modal->setObjectName(QStringLiteral("modalButton"));
        disabled = new QPushButton(QStringLiteral("Never"), body);
        // Stays disabled so that clicking "Never" fails with a message; waitForAndImageFiles
        // enables it from a timer while a wait-for-enabled step is waiting.
        disabled->setEnabled(false);
        edit = new QLineEdit(QStringLiteral("old"), body);
        edit->setObjectName(QStringLiteral("nameEdit"));
        spin = new QSpinBox(body);
        spin->setObjectName(QStringLiteral("currentSpin"));
        // The range must include the 700 that everyStepRuns types into this spin box.
        spin->setRange(0, 2000);
        combo = new QComboBox(body);
        combo->setObjectName(QStringLiteral("modelCombo"));
        // Three items, indexes 0 to 2; a failure row selects index 3 to get the out-of-range
        // message.
        combo->addItems({QStringLiteral("KV-040W-4W"), QStringLiteral("KV-060W-4W"), QStringLiteral("KV-100W-4W")});
        list = new QListWidget(body);
        list->setObjectName(QStringLiteral("profileList"));
        list->addItems({QStringLiteral("Linear"), QStringLiteral("Log"), QStringLiteral("User Defined")});
        check = new QCheckBox(QStringLiteral("Dim to off"), body);
        for (QWidget* w : std::initializer_list<QWidget*>{ask, open, modal, disabled, edit, spin, combo, list, check})
            layout->addWidget(w);
        setCentralWidget(body);
        QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
        save = file->addAction(QStringLiteral("&Save"));
        save->setObjectName(QStringLiteral("saveAction"));
        // Kept disabled so expect-enabled saveAction off passes and the expect-enabled saveAction
        // on row fails.
        save->setEnabled(false);
        autoSave = file->addAction(QStringLiteral("&Auto save"));
        autoSave->setObjectName(QStringLiteral("autoSaveAction"));
        autoSave->setCheckable(true);

        // Each click appends the prompt's answer, and the text carries \r\n, which the prompts log
        // writes escaped, as everyStepRuns checks.
        connect(ask, &QPushButton::clicked, this, [this] {
            answers << m_prompts->message(QStringLiteral("Write the driver?\r\nIt is new."), QString(),
                                          MsgIcon::Question, MsgButtons::YesNo);
        });
        // A file prompt with nothing queued gives an empty string here, so picked gets exactly one
        // entry per click.
        connect(open, &QPushButton::clicked, this, [this] { picked << m_prompts->openFile({}).value_or(QString()); });
        // exec blocks this handler, so the runner's later steps run inside the dialog's nested
        // loop; the result and the field text are stored only after exec returns.
        connect(modal, &QPushButton::clicked, this, [this] {
            QDialog dialog(this);
            auto* ok = new QPushButton(QStringLiteral("Apply"), &dialog);
            connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
            auto* field = new QLineEdit(&dialog);
            field->setObjectName(QStringLiteral("nameEdit"));  // same name as the window's: the dialog wins
            auto* l = new QVBoxLayout(&dialog);
            l->addWidget(field);
            l->addWidget(ok);
            dialog.setWindowTitle(QStringLiteral("Settings"));
            dialogResult = dialog.exec();
            dialogText = field->text();
        });
    }

    QPushButton* ask;
    QPushButton* open;
    QPushButton* modal;
    QPushButton* disabled;
    QLineEdit* edit;
    QSpinBox* spin;
    QComboBox* combo;
    QListWidget* list;
    QCheckBox* check;
    QAction* save;
    QAction* autoSave;
    // Filled by the ask, open and modal handlers; dialogResult stays -1 until the modal dialog has
    // returned once.
    QList<MsgResult> answers;
    QStringList picked;
    int dialogResult = -1;
    QString dialogText;

private:
    // The window only uses the prompts; the test fixture owns them through promptsHolder.
    Prompts* m_prompts;
};

class TestScenario : public QObject {
    Q_OBJECT

private:
    // Holds the runner after it has finished so tests can still read writtenFiles; code stays -1
    // until the finished signal arrives.
    struct Run {
        std::unique_ptr<ScenarioRunner> runner;
        int code = -1;
        QString message;
    };

    // Parses the text, builds a host around the Playground and waits up to 20 s for the run to
    // end; a parse error fails the test before any runner is made.
    void run(Run& r, const QString& text)
    {
        const auto parsed = ParseScenario(text);
        QVERIFY2(parsed.ok, qPrintable(parsed.error));
        ScenarioHost host;
        host.mainWindow = window.get();
        host.sim = &sim;
        host.prompts = prompts;
        // Returns fixed bytes for each log kind, so the files written by save-log can be compared
        // exactly.
        host.logBytes = [](ScenarioStep::Log log) {
            return log == ScenarioStep::Log::Event ? QByteArray("event lines") : QByteArray("com lines");
        };
        host.baseDir = dir.path();
        r.runner = std::make_unique<ScenarioRunner>(parsed.script, host);
        // Captures r by reference; r belongs to the caller, who outlives the run, and the
        // connection goes away with the runner that r owns.
        connect(r.runner.get(), &ScenarioRunner::finished, this, [&r](int code, const QString& message) {
            r.code = code;
            r.message = message;
            // A dialog a step left open would hold the test inside its event loop.
            QTimer::singleShot(0, [] {
                if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                    dialog->reject();
            });
        });
        r.runner->start();
        // QTRY spins the event loop, which is what lets the runner's steps and any nested dialog
        // loops make progress.
        QTRY_VERIFY_WITH_TIMEOUT(r.runner->isFinished(), 20000);
    }

    QByteArray read(const QString& name)
    {
        QFile f(dir.filePath(name));
        // A missing file reads as "<missing>", so a failed comparison shows that marker instead of
        // an empty array.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    // One temporary directory serves every test in this class, so file names written by different
    // tests must not clash.
    QTemporaryDir dir;
    SimBackend sim;
    std::unique_ptr<ScenarioPrompts> promptsHolder;
    ScenarioPrompts* prompts = nullptr;
    std::unique_ptr<Playground> window;

private Q_SLOTS:
    void init()
    {
        // The simulator is shared by all tests; removing the programmer and clearing faults keeps
        // one test's desk out of the next.
        sim.remove();
        sim.clearFaults();
        promptsHolder = std::make_unique<ScenarioPrompts>();
        prompts = promptsHolder.get();
        window = std::make_unique<Playground>(prompts);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    // Tests that already reset the window leave it null, and reset on null does nothing.
    void cleanup() { window.reset(); }

    void everyStepRuns()
    {
        Run r;
        run(r, QStringLiteral("attach 3wire firmware 4\n"
                              "plug 1004 0123456789ABCDEF fw 2.1\n"
                              "fault status-0 2\n"
                              "answer No\n"
                              "click \"Ask\"\n"
                              "click askButton\n"
                              "file images/driver.bin\n"
                              "click \"Open file\"\n"
                              "click \"Open file\"\n"
                              "type nameEdit LED driver 7\n"
                              "type currentSpin 700\n"
                              "select modelCombo 2\n"
                              "select \"Log\"\n"
                              "check \"Dim to off\" on\n"
                              "wait 20\n"
                              "screenshot shots/window.png\n"
                              "save-log event logs/event.txt\n"
                              "save-log com logs/com.txt\n"
                              "save-log prompts logs/prompts.txt\n"
                              "quit\n"
                              "click nowhere\n"));
        QCOMPARE(r.code, 0);
        QVERIFY(r.message.contains(QStringLiteral("line 20")));

        // "attach 3wire firmware 4" chooses the programmer kind and its firmware number, and both
        // are checked here.
        QCOMPARE(sim.attachedKind(), SimProgrammerKind::ThreeWire);
        sim.withProgrammer([](SimProgrammer* p) { QCOMPARE(p->firmware(), 4); });
        const auto memory = sim.driverMemory();
        // The plug step fills 120 bytes: 1004 goes little-endian into bytes 0 and 1, the UID text
        // "01…" puts 0x01 in byte 2, and fw 2.1 appears as 0x0201 in bytes 10 and 11.
        QCOMPARE(memory.size(), size_t(120));
        QCOMPARE(memory[0] | (memory[1] << 8), 1004);
        QCOMPARE(memory[2], uint8_t(0x01));
        QCOMPARE(memory[10] | (memory[11] << 8), 0x0201);
        // Exactly one fault stays armed from the "fault status-0 2" step.
        QCOMPARE(sim.armedFaults(), size_t(1));

        // "answer No" serves the first Ask click; the second click has no queued answer and gets
        // Yes, matching Resolve on an empty answer for YesNo.
        QCOMPARE(window->answers, (QList<MsgResult>{MsgResult::No, MsgResult::Yes}));
        // The file step's relative path is resolved against the base directory; the second Open
        // file has nothing queued and records an empty string.
        QCOMPARE(window->picked, (QStringList{dir.filePath(QStringLiteral("images/driver.bin")), QString()}));
        QCOMPARE(window->edit->text(), QStringLiteral("LED driver 7"));
        QCOMPARE(window->spin->value(), 700);
        QCOMPARE(window->combo->currentIndex(), 2);
        // select "Log" finds the caption in the visible list and makes row 1 current.
        QCOMPARE(window->list->currentRow(), 1);
        QVERIFY(window->check->isChecked());

        // A screenshot file must start with the PNG signature bytes.
        QVERIFY(read(QStringLiteral("shots/window.png")).startsWith("\x89PNG"));
        QCOMPARE(read(QStringLiteral("logs/event.txt")), QByteArray("event lines"));
        QCOMPARE(read(QStringLiteral("logs/com.txt")), QByteArray("com lines"));
        // Each prompt text takes one line, with its \r\n written as the four visible characters.
        QCOMPARE(read(QStringLiteral("logs/prompts.txt")),
                 QByteArray("Write the driver?\\r\\nIt is new.\nWrite the driver?\\r\\nIt is new.\n"));
        // The count covers the screenshot and the three save-log files.
        QCOMPARE(r.runner->writtenFiles().size(), 4);
    }

    // The timers fire at 300 and 600 ms while the runner is already waiting, so each wait step
    // ends only because the widget has changed.
    void waitForAndImageFiles()
    {
        // wait-for lets the tool run until the widget shows the text (or is enabled).
        QTimer::singleShot(300, window.get(), [this] { window->edit->setText(QStringLiteral("ready")); });
        QTimer::singleShot(600, window.get(), [this] { window->disabled->setEnabled(true); });
        Run r;
        run(r, QStringLiteral("wait-for nameEdit ready\n"
                              "wait-for-enabled \"Never\" on\n"
                              "image images/fw.bin 1000 fw 2.3 size 1001 build 1750000000\n"
                              "image images/plain.bin plain size 300\n"
                              "image images/small.bin 1001\n"));
        QCOMPARE(r.code, 0);
        QCOMPARE(window->edit->text(), QStringLiteral("ready"));
        QVERIFY(window->disabled->isEnabled());

        const QByteArray fw = read(QStringLiteral("images/fw.bin"));
        // "size 1001" fixes the file length even though a firmware header is placed in it.
        QCOMPARE(fw.size(), 1001);
        const auto header = FindFirmwareImageHeader(reinterpret_cast<const uint8_t*>(fw.constData()), 1001);
        QVERIFY(header);
        // powerId comes from the number after the path; fw 2.3 is stored as version 0x0203 and the
        // build number is kept as given.
        QCOMPARE(header->powerId, 1000);
        QCOMPARE(header->version, 0x0203);
        QCOMPARE(header->buildTime, 1750000000u);
        const QByteArray plain = read(QStringLiteral("images/plain.bin"));
        QCOMPARE(plain.size(), 300);
        // The plain keyword writes an image with no firmware header anywhere in it.
        QVERIFY(!FindFirmwareImageHeader(reinterpret_cast<const uint8_t*>(plain.constData()), 300));
        const QByteArray small = read(QStringLiteral("images/small.bin"));
        const auto defaults = FindFirmwareImageHeader(reinterpret_cast<const uint8_t*>(small.constData()),
                                                      static_cast<size_t>(small.size()));
        // With no size given, the image is 8192 bytes, carrying version 0x0100 and no build time.
        QCOMPARE(small.size(), 8192);
        QVERIFY(defaults && defaults->powerId == 1001 && defaults->version == 0x0100 && !defaults->hasBuildTime);
        QCOMPARE(r.runner->writtenFiles().size(), 3);
    }

    // remove and unplug with nothing attached do not fail, and reaching the end of the script
    // without quit still gives code 0.
    void endOfFileCountsAsSuccess()
    {
        Run r;
        run(r, QStringLiteral("# nothing but a remove with nothing attached, and unplug\nremove\nunplug\n"));
        QCOMPARE(r.code, 0);
        QVERIFY(!sim.attached());
    }

    void failuresNameTheLine_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no such name") << "attach 4wire\nclick missingButton\nquit\n"
                                      << "line 2: no widget named missingButton";
        QTest::newRow("no such caption") << "\n\nclick \"Missing\"\n"
                                         << "line 3: no widget with the caption";
        QTest::newRow("disabled") << "click \"Never\"\n"
                                  << "line 1: Never is disabled";
        QTest::newRow("not a button") << "click nameEdit\n"
                                      << "line 1: nameEdit is not a button";
        QTest::newRow("no such item") << "select \"Nothing\"\n"
                                      << "line 1: no visible list holds";
        // modelCombo has items 0 to 2, so index 3 is out of range.
        QTest::newRow("index too large") << "select modelCombo 3\n"
                                         << "line 1: modelCombo has no item 3";
        // askButton is a plain, non-checkable button, so the check step must fail on it.
        QTest::newRow("not checkable") << "check askButton on\n"
                                       << "line 1: askButton cannot be checked";
        QTest::newRow("plug without programmer") << "plug 1 0123456789ABCDEF\n"
                                                 << "line 1: no programmer attached";
    }

    // Any failing step ends the run with code 1, and its message must start with the expected
    // text.
    void failuresNameTheLine()
    {
        QFETCH(QString, script);
        QFETCH(QString, expected);
        Run r;
        run(r, script);
        QCOMPARE(r.code, 1);
        QVERIFY2(r.message.startsWith(expected), qPrintable(r.message));
    }

    // The runner keeps playing while the Settings dialog's exec blocks the click handler; "type
    // nameEdit" reaches the dialog's field, so the window's own field keeps "old".
    void modalDialogKeepsTheRunGoing()
    {
        Run r;
        run(r, QStringLiteral("click modalButton\n"
                              "wait 50\n"
                              "type nameEdit inside the dialog\n"
                              "screenshot dialog.png\n"
                              "click \"Apply\"\n"
                              "wait 50\n"));
        QCOMPARE(r.code, 0);
        QCOMPARE(window->dialogResult, int(QDialog::Accepted));
        QCOMPARE(window->dialogText, QStringLiteral("inside the dialog"));
        QCOMPARE(window->edit->text(), QStringLiteral("old"));
    }

    void modalDialogHidesTheWindowAndModelessDialogsAreSearched()
    {
        Run r;
        run(r, QStringLiteral("click modalButton\n"
                              "wait 50\n"
                              "click askButton\n"));
        QCOMPARE(r.code, 1);
        QVERIFY2(r.message.startsWith(QStringLiteral("line 3: no widget named askButton")), qPrintable(r.message));
        // QTRY is needed because run rejects the dialog from a queued single-shot call, not inside
        // the runner.
        QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
        QCOMPARE(window->dialogResult, int(QDialog::Rejected));

        QDialog tool(window.get());
        auto* close = new QPushButton(QStringLiteral("Close tool"), &tool);
        connect(close, &QPushButton::clicked, &tool, &QDialog::accept);
        tool.show();
        Run r2;
        // The tool dialog is modeless, so its button is found alongside the window's, and once it
        // has closed, askButton is reachable again.
        run(r2, QStringLiteral("click \"Close tool\"\nwait 20\nclick askButton\n"));
        QCOMPARE(r2.code, 0);
        QVERIFY(!tool.isVisible());
        // One answer means only the askButton click of the second script reached the handler.
        QCOMPARE(window->answers.size(), 1);
    }

    // The dock's own widgets are skipped by lookups, so the script's click fails with code 1 and
    // nothing gets attached.
    void simulatorDockIsNeverMatched()
    {
        auto* dock = new SimulatorDock(&sim, nullptr, window.get());
        window->addDockWidget(Qt::RightDockWidgetArea, dock);
        Run r;
        run(r, QStringLiteral("click simAttachButton\n"));
        QCOMPARE(r.code, 1);
        QVERIFY(!sim.attached());

        // The dock's own controls drive the desk.
        dock->attach();
        QCOMPARE(sim.attachedKind(), SimProgrammerKind::FourWire);
        // The dock's default plug succeeds and leaves 1 in byte 0 of driver memory.
        QVERIFY(dock->plug());
        QCOMPARE(sim.driverMemory()[0], uint8_t(1));
        auto* uid = dock->findChild<QLineEdit*>(QStringLiteral("simUidEdit"));
        uid->setText(QStringLiteral("0123"));
        // With the UID field set to the four characters "0123", plug is refused.
        QVERIFY(!dock->plug());
        dock->triggerFault();
        QCOMPARE(sim.armedFaults(), size_t(1));
        dock->clearFaults();
        dock->unplug();
        QVERIFY(!sim.driverPlugged());
        // The status text follows the desk state after each dock call.
        QVERIFY(dock->statusText().contains(QStringLiteral("No driver plugged in.")));
        dock->removeProgrammer();
        QVERIFY(!sim.attached());
        QVERIFY(dock->statusText().contains(QStringLiteral("No programmer attached.")));
    }

    // The whole way: the scenario attaches a programmer to the desk, the main
    // frame notices it through the hot-plug notification and opens it.
    void mainFrameConnectsThroughTheSimulator()
    {
        // The Playground is dropped so the frame is the only main window the scenario looks in.
        window.reset();
        AppSettings settings(dir.filePath(QStringLiteral("frame.ini")));
        SystemClock clock;
        RecordingSoundPlayer sounds;
        CLumideskApp app(FrameServices{&settings, prompts, &clock, &sounds, &sim, &sim});
        CMainFrame* frame = app.initInstance(true);
        const auto parsed =
            ParseScenario(QStringLiteral("attach 4wire\n"
                                         "wait 1000\n"
                                         "plug 1 4B56534D00000001\n"
                                         "wait 1000\n"
                                         "save-log event frame/event.txt\n"
                                         "quit\n"));
        QVERIFY(parsed.ok);
        ScenarioHost host;
        host.mainWindow = frame;
        host.sim = &sim;
        host.prompts = prompts;
        host.baseDir = dir.path();
        // Every save-log kind returns the frame's event tab lines, joined and converted with
        // ToGbk.
        host.logBytes = [frame](ScenarioStep::Log) {
            return ToGbk(frame->outputWnd()->lines(COutputWnd::EventTab).join(QString()));
        };
        ScenarioRunner runner(parsed.script, host);
        runner.start();
        QTRY_VERIFY_WITH_TIMEOUT(runner.isFinished(), 20000);
        QCOMPARE(runner.exitCode(), 0);
        // The connect line is present only if the frame noticed the attached programmer and opened
        // it.
        QVERIFY2(read(QStringLiteral("frame/event.txt")).contains("KvProg-4Wire(Design Mode) Connect!"),
                 read(QStringLiteral("frame/event.txt")).constData());
        // Removing the programmer here keeps the frame's programmer out of the next test, before
        // init clears the simulator again.
        sim.remove();
    }

    // One widget of every kind save-texts knows, and what it writes for each.
    void widgetTextsListEveryKind()
    {
        // Each widget line is object name (or "-"), class, on or off for enabled, and shown text,
        // separated by tabs; item views, tabs and charts add indented lines after it.
        QWidget top;
        top.setObjectName(QStringLiteral("panel"));
        top.setWindowTitle(QStringLiteral("Panel"));
        auto* layout = new QVBoxLayout(&top);
        auto add = [&](QWidget* w, const char* name) {
            if (name)
                w->setObjectName(QString::fromLatin1(name));
            layout->addWidget(w);
            return w;
        };
        // The expected line drops the bold tags and keeps the Chinese text and degree sign
        // unchanged.
        add(new QLabel(QStringLiteral("<b>Driver</b> 驱动 25 °C")), "richLabel");
        auto* buddy = new QLabel(QStringLiteral("&Name:"));
        // The buddy label has no object name, so it is listed as "-", and the & before Name is
        // dropped.
        add(buddy, nullptr);
        auto* password = new QLineEdit(QStringLiteral("secret"));
        // Only the masked display text is written, never the real text, as the final check
        // confirms.
        password->setEchoMode(QLineEdit::Password);
        buddy->setBuddy(password);
        add(password, "passwordEdit");
        // "&Start && go" is written as "Start & go"; the mnemonic goes and && becomes &, and the
        // disabled button shows off.
        add(new QPushButton(QStringLiteral("&Start && go")), "startButton")->setEnabled(false);
        auto* check = new QCheckBox(QStringLiteral("Dim to off"));
        // Check boxes and radio buttons are prefixed with [x] or ( ) according to their state.
        check->setChecked(true);
        add(check, "dimCheck");
        add(new QRadioButton(QStringLiteral("Linear")), "linearRadio");
        auto* combo = new QComboBox;
        combo->addItems({QStringLiteral("A"), QStringLiteral("B")});
        combo->setCurrentIndex(1);
        add(combo, "modelCombo");
        auto* slider = new QSlider(Qt::Horizontal);
        slider->setValue(30);
        add(slider, "levelSlider");
        auto* scroll = new QScrollBar(Qt::Horizontal);
        scroll->setRange(350, 1050);
        scroll->setValue(700);
        add(scroll, "currentScroll");
        auto* spin = new QSpinBox;
        spin->setRange(0, 2000);
        spin->setSuffix(QStringLiteral(" mA"));
        spin->setValue(700);
        add(spin, "currentSpin");
        auto* dspin = new QDoubleSpinBox;
        // Double spin boxes are written in the current locale with two decimals, so the expected
        // line is built with QLocale rather than a literal.
        dspin->setValue(8.7);
        add(dspin, "voltSpin");
        auto* progress = new QProgressBar;
        progress->setValue(45);
        add(progress, "progress");
        auto* list = new QListWidget;
        list->addItems({QStringLiteral("Linear"), QStringLiteral("Log")});
        // The current row's text becomes the widget text, with its [x] check mark; item lines
        // follow, and the current one is marked with *.
        list->item(1)->setCheckState(Qt::Checked);
        list->setCurrentRow(1);
        add(list, "profileList");
        auto* tree = new QTreeWidget;
        tree->setHeaderLabels({QStringLiteral("Device"), QStringLiteral("State")});
        auto* desk = new QTreeWidgetItem(tree, {QStringLiteral("Desk"), QStringLiteral("on")});
        new QTreeWidgetItem(desk, {QStringLiteral("KvProg-4Wire"), QStringLiteral("ready")});
        auto* closed = new QTreeWidgetItem(tree, {QStringLiteral("DALI"), QString()});
        // DALI stays collapsed, so its child is never listed; child rows are indented by two
        // spaces for each level of depth.
        new QTreeWidgetItem(closed, {QStringLiteral("never shown"), QString()});
        desk->setExpanded(true);
        tree->setCurrentItem(desk->child(0));
        add(tree, "deviceTree");
        // Tables list a # header line, then rows, and the current cell's text 700mA becomes the
        // widget text.
        auto* table = new QTableWidget(2, 2);
        table->setHorizontalHeaderLabels({QStringLiteral("Key"), QStringLiteral("Value")});
        table->setItem(0, 0, new QTableWidgetItem(QStringLiteral("UID")));
        table->setItem(0, 1, new QTableWidgetItem(QStringLiteral("4B56")));
        table->setItem(1, 0, new QTableWidgetItem(QStringLiteral("Current")));
        table->setItem(1, 1, new QTableWidgetItem(QStringLiteral("700mA")));
        table->setCurrentCell(1, 1);
        add(table, "infoTable");
        auto* tabs = new QTabWidget;
        auto* first = new QLabel(QStringLiteral("first page"));
        first->setObjectName(QStringLiteral("firstPageLabel"));
        auto* second = new QLabel(QStringLiteral("second page"));
        second->setObjectName(QStringLiteral("secondPageLabel"));
        tabs->addTab(first, QStringLiteral("&Event"));
        tabs->addTab(second, QStringLiteral("Com"));
        // The current tab's title is the widget text, and the & of &Event is dropped; only the
        // visible second page is listed, after the tab widget's internal stacked widget.
        tabs->setCurrentIndex(1);
        add(tabs, "logTabs");
        // Newlines and tabs in plain text are written as \n and \t, so each widget keeps to one
        // line.
        auto* notes = new QPlainTextEdit(QStringLiteral("line 1\nline\t2"));
        add(notes, "notesEdit");
        auto* chart = new QChart;
        chart->setTitle(QStringLiteral("Dimming Curve"));
        auto* x = new QValueAxis(chart);
        x->setTitleText(QStringLiteral("Input (V)"));
        chart->addAxis(x, Qt::AlignBottom);
        auto* y = new QValueAxis(chart);
        y->setTitleText(QStringLiteral("Output (%)"));
        chart->addAxis(y, Qt::AlignLeft);
        // A chart view shows the chart title, and then one line for each axis title.
        add(new QChartView(chart), "curveView");
        // Hidden widgets are left out entirely.
        add(new QLabel(QStringLiteral("hidden")), "hiddenLabel")->hide();
        auto* ignored = add(new QLabel(QStringLiteral("simulator")), "simLabel");
        // The scenarioIgnore property removes a widget from the listing, which keeps the
        // simulator's widgets out.
        ignored->setProperty("scenarioIgnore", true);
        top.show();
        QVERIFY(QTest::qWaitForWindowExposed(&top));

        const QStringList expected = {
            "panel\tQWidget\ton\tPanel",
            "richLabel\tQLabel\ton\tDriver 驱动 25 °C",
            "-\tQLabel\ton\tName:",
            "passwordEdit\tQLineEdit\ton\t" + password->displayText(),
            "startButton\tQPushButton\toff\tStart & go",
            "dimCheck\tQCheckBox\ton\t[x] Dim to off",
            "linearRadio\tQRadioButton\ton\t( ) Linear",
            "modelCombo\tQComboBox\ton\tB",
            "levelSlider\tQSlider\ton\t30",
            "currentScroll\tQScrollBar\ton\t700",
            "currentSpin\tQSpinBox\ton\t700",
            "voltSpin\tQDoubleSpinBox\ton\t" + QLocale().toString(8.7, 'f', 2),
            "progress\tQProgressBar\ton\t45",
            "profileList\tQListWidget\ton\t[x] Log",
            "\t  Linear",
            "\t* [x] Log",
            "deviceTree\tQTreeWidget\ton\tKvProg-4Wire",
            "\t# Device\tState",
            "\t  Desk\ton",
            "\t*   KvProg-4Wire\tready",
            "\t  DALI\t",
            "infoTable\tQTableWidget\ton\t700mA",
            "\t# Key\tValue",
            "\t  UID\t4B56",
            "\t* Current\t700mA",
            "logTabs\tQTabWidget\ton\tCom",
            "\t  Event",
            "\t* Com",
            "qt_tabwidget_stackedwidget\tQStackedWidget\ton\t",
            "secondPageLabel\tQLabel\ton\tsecond page",
            "notesEdit\tQPlainTextEdit\ton\tline 1\\nline\\t2",
            "curveView\tQChartView\ton\tDimming Curve",
            "\t  x: Input (V)",
            "\t  y: Output (%)",
        };
        const QStringList lines = WidgetTextLines(&top);
        QCOMPARE(lines, expected);
        // This checks the password field separately, in case the expected list ever stops building
        // that line from displayText.
        QVERIFY(!password->displayText().contains(QStringLiteral("secret")));
    }

    // expect compares against the same text save-texts writes. The list has no current row, so it
    // expects "", and a checkable action reads "[ ] Auto save".
    void saveTextsAndExpect()
    {
        window->check->setChecked(true);
        window->setWindowTitle(QStringLiteral("Playground"));
        Run r;
        run(r, QStringLiteral("type nameEdit LED driver 7\n"
                              "expect nameEdit LED driver 7\n"
                              "expect \"Dim to off\" \"[x] Dim to off\"\n"
                              "expect modelCombo KV-040W-4W\n"
                              "expect profileList \"\"\n"
                              "expect-enabled askButton on\n"
                              "expect-enabled \"Never\" off\n"
                              "expect-enabled saveAction off\n"
                              "expect autoSaveAction \"[ ] Auto save\"\n"
                              "save-texts out/window.txt\n"
                              "click modalButton\n"
                              "wait 50\n"
                              "type nameEdit in the dialog\n"
                              "expect nameEdit in the dialog\n"
                              "save-texts out/dialog.txt\n"
                              "click \"Apply\"\n"
                              "wait 50\n"));
        QCOMPARE(r.code, 0);
        const QString window = QString::fromUtf8(read(QStringLiteral("out/window.txt")));
        // The main window has no object name, so the file starts with a "-" line carrying its
        // title.
        QVERIFY2(window.startsWith(QStringLiteral("-\tQMainWindow\ton\tPlayground\n")), qPrintable(window));
        QVERIFY(window.contains(QStringLiteral("\nnameEdit\tQLineEdit\ton\tLED driver 7\n")));
        QVERIFY(window.contains(QStringLiteral("\n-\tQPushButton\toff\tNever\n")));
        // Menu actions are not written by save-texts, so the File menu text never appears.
        QVERIFY(!window.contains(QStringLiteral("File")));  // menus aside
        QVERIFY(window.endsWith(QLatin1Char('\n')));
        // While the modal dialog is open, save-texts writes only the dialog's widgets, and the
        // main window's field still reads its own text.
        const QString dialog = QString::fromUtf8(read(QStringLiteral("out/dialog.txt")));
        // In the order the widgets were made.
        QCOMPARE(dialog, QStringLiteral("-\tQDialog\ton\tSettings\n"
                                        "-\tQPushButton\ton\tApply\n"
                                        "nameEdit\tQLineEdit\ton\tin the dialog\n"));
    }

    // A failing expect names the line, the shown and expected texts, and repeats the step itself;
    // expect-enabled reports on or off in the same way.
    void expectFailuresNameTheLineAndBothTexts_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("expected");
        QTest::newRow("wrong text") << "\nexpect nameEdit new\n"
                                    << "line 2: nameEdit shows \"old\", expected \"new\": expect nameEdit new";
        QTest::newRow("wrong state") << "expect-enabled \"Never\" on\n"
                                     << "line 1: Never is off, expected on: expect-enabled \"Never\" on";
        QTest::newRow("wrong action state") << "expect-enabled saveAction on\n"
                                            << "line 1: saveAction is off, expected on";
        QTest::newRow("no such widget") << "expect missingEdit x\n"
                                        << "line 1: no widget named missingEdit";
        QTest::newRow("hidden") << "expect hiddenEdit x\n"
                                << "line 1: hiddenEdit is not shown";
    }

    void expectFailuresNameTheLineAndBothTexts()
    {
        QFETCH(QString, script);
        QFETCH(QString, expected);
        // init builds a new window for every data row, so each row adds exactly one hidden field
        // named hiddenEdit.
        auto* hidden = new QLineEdit(window.get());
        hidden->setObjectName(QStringLiteral("hiddenEdit"));
        hidden->hide();
        Run r;
        run(r, script);
        QCOMPARE(r.code, 1);
        QVERIFY2(r.message.startsWith(expected), qPrintable(r.message));
    }

    // The design page with a driver, read as a scenario author would: the
    // driver's information and the chosen profile, and the same file on a
    // second run.
    void designPageTextsAreStable()
    {
        // Two full frame sessions share one fresh data root, so the second run starts from
        // whatever the first left in it.
        window.reset();
        const QString root = dir.filePath(QStringLiteral("data"));
        QVERIFY(FreshDataRoot(root));
        SetModuleDirectory(root);
        for (int runNo = 1; runNo <= 2; ++runNo) {
            // Clearing the simulator each time makes the second run plug into a fresh desk, just
            // like the first.
            sim.remove();
            AppSettings settings(dir.filePath(QStringLiteral("design%1.ini").arg(runNo)));
            SystemClock clock;
            RecordingSoundPlayer sounds;
            ScenarioPrompts scenarioPrompts;
            CLumideskApp app(FrameServices{&settings, &scenarioPrompts, &clock, &sounds, &sim, &sim});
            CMainFrame* frame = app.initInstance(true);
            ScenarioHost host;
            host.mainWindow = frame;
            host.sim = &sim;
            host.prompts = &scenarioPrompts;
            host.baseDir = dir.path();
            auto runScript = [&](const QString& text) {
                const auto parsed = ParseScenario(text);
                QVERIFY2(parsed.ok, qPrintable(parsed.error));
                ScenarioRunner runner(parsed.script, host);
                runner.start();
                QTRY_VERIFY_WITH_TIMEOUT(runner.isFinished(), 20000);
                QVERIFY2(runner.exitCode() == 0, qPrintable(runner.message()));
            };
            // wait 200 gives the frame time to open the 4-wire page before the driver is plugged.
            runScript(QStringLiteral("attach 4wire\nwait 200\nplug 1 4B56534D00000001 fw 1.0\n"));
            // However long the page takes to read the driver on a busy machine.
            QTRY_VERIFY_WITH_TIMEOUT(frame->findChild<QLineEdit*>(QStringLiteral("uidLineEdit")) != nullptr
                                         && frame->findChild<QLineEdit*>(QStringLiteral("uidLineEdit"))->text()
                                                == QStringLiteral("4B56534D00000001"),
                                     20000);
            runScript(QStringLiteral("expect modelNameLineEdit KV-040W-4W\n"
                                     "expect-enabled stopLotPushButton off\n"
                                     "save-texts texts/run%1.txt\n")
                          .arg(runNo));
        }
        sim.remove();
        SetModuleDirectory(QString());

        const QString first = QString::fromUtf8(read(QStringLiteral("texts/run1.txt")));
        // Each line is wrapped in \n, so it must match one whole line of the file.
        for (const char* line :
             {"modelNameLineEdit\tQLineEdit\ton\tKV-040W-4W", "uidLineEdit\tQLineEdit\ton\t4B56534D00000001",
              "operatingCurrentLineEdit\tQLineEdit\ton\t700mA", "firmwareRevisionLineEdit\tQLineEdit\ton\t1.0",
              "profileComboBox\tQComboBox\ton\tLinear profile/Dim-to-Off(Default)",
              "stopLotPushButton\tQPushButton\toff\tStop Lot Programming"})
            QVERIFY2(first.contains(QLatin1Char('\n') + QString::fromUtf8(line) + QLatin1Char('\n')), line);
        QVERIFY(!first.contains(QStringLiteral("simAttachButton")));
        // Log lines begin with the time of day (milliseconds in two digits or three);
        // everything else is the same.
        const QRegularExpression time(QStringLiteral("\\d\\d:\\d\\d:\\d\\d:\\d{2,3} "));
        QString a = first;
        QString b = QString::fromUtf8(read(QStringLiteral("texts/run2.txt")));
        QCOMPARE(b.replace(time, QStringLiteral("TIME")).split(QLatin1Char('\n')),
                 a.replace(time, QStringLiteral("TIME")).split(QLatin1Char('\n')));
    }

    // DALI steps fill the simulated gateway; the tree's menu and double-click reach the gateway page.
    void daliStepsReachTheTreeAndItsPages()
    {
        // The frame is built with a SimDaliGateway as well as the programmer desk, and each
        // runScript call hands both to a new runner.
        window.reset();
        AppSettings settings(dir.filePath(QStringLiteral("dali.ini")));
        SystemClock clock;
        RecordingSoundPlayer sounds;
        SimDaliGateway dali;
        CLumideskApp app(FrameServices{&settings, prompts, &clock, &sounds, &sim, &sim, &dali});
        CMainFrame* frame = app.initInstance(true);
        auto runScript = [&](const QString& text, int& code, QString& message) {
            const auto parsed = ParseScenario(text);
            QVERIFY2(parsed.ok, qPrintable(parsed.error));
            ScenarioHost host;
            host.mainWindow = frame;
            host.sim = &sim;
            host.dali = &dali;
            host.prompts = prompts;
            host.baseDir = dir.path();
            ScenarioRunner runner(parsed.script, host);
            runner.start();
            QTRY_VERIFY_WITH_TIMEOUT(runner.isFinished(), 20000);
            code = runner.exitCode();
            message = runner.message();
        };
        int code = -1;
        QString message;
        // A scenario's desk starts without a gateway: the search finds nobody, as without a transport.
        runScript(QStringLiteral("attach 4wire\n"
                                 "wait 500\n"
                                 "menu \"DALI\" \"搜索设备\"\n"),
                  code, message);
        // The menu step succeeds even when the search finds nothing; the ten probes and ten
        // not-found event lines, one of them for address 9, come afterwards.
        QCOMPARE(code, 0);
        QTRY_COMPARE_WITH_TIMEOUT(dali.callCount("ProbeGateway"), 10, 10000);
        QTRY_COMPARE(frame->outputWnd()->lines(COutputWnd::EventTab).filter(QStringLiteral("不存在设备")).size(), 10);
        QVERIFY(frame->outputWnd()->lines(COutputWnd::EventTab).contains(QStringLiteral("地址9不存在设备\r\n")));
        // With no gateway answering, the tree shows no children under DALI root 1.
        QCOMPARE(frame->deviceTree()->daliRoot(1)->childCount(), 0);
        // The second script must not start while the first search is still running.
        QTRY_VERIFY(!frame->deviceTree()->searchRunning());
        dali.clearCalls();
        runScript(QStringLiteral("dali gateway 1\n"
                                 "dali device 1 1 5 6\n"
                                 "dali device 1 2 7 8\n"
                                 "menu \"DALI Gateways\" \"搜索设备\"\n"
                                 "wait 1500\n"
                                 "activate \"(地址1)\"\n"),
                  code, message);
        // The second search, started from the DALI Gateways menu, answers at address 1; activating
        // the "(地址1)" item opens the gateway page.
        QCOMPARE(code, 0);
        // Loop numbers in the script start at 1, while device() takes them from 0: "dali device 1
        // 1 5 6" is found at loop index 0.
        QCOMPARE(dali.device(1, 0, 5)->kind, SimDaliDeviceKind::Dt6);
        QCOMPARE(dali.device(1, 1, 7)->kind, SimDaliDeviceKind::Dt8Tc);
        QTRY_COMPARE(dali.callCount("ProbeGateway"), 10);
        const QStringList events = frame->outputWnd()->lines(COutputWnd::EventTab);
        QVERIFY(events.contains(QStringLiteral("DALI Gateways-搜索设备\r\n")));
        QVERIFY(events.contains(QStringLiteral("地址1, 类型:0x01\r\n")));
        QVERIFY(events.contains(QStringLiteral("地址2不存在设备\r\n")));
        QCOMPARE(frame->currentPageId(), PageId::DaliGateway);
        QCOMPARE(frame->context().daliSelection.gatewayAddress(), 1);

        // Each failing script runs in its own runner against the same frame and gateway, which is
        // why adding gateway 1 again fails.
        const struct {
            const char* script;
            const char* error;
        } failures[] = {
            {"dali device 3 1 5 6\n", "line 1: no gateway at address 3"},
            {"dali gateway 1\n", "line 1: a gateway answers at address 1 already"},
            {"activate \"DT6(9)\"\n", "line 1: no visible tree holds"},
            {"menu \"回路一\" \"搜索设备\"\n", "line 1: \"回路一\" offers no menu"},
            {"menu \"(地址1)\" \"Delete\"\n", "line 1: the menu has no entry \"Delete\""},
        };
        for (const auto& f : failures) {
            runScript(QString::fromUtf8(f.script), code, message);
            QCOMPARE(code, 1);
            QVERIFY2(message.startsWith(QString::fromUtf8(f.error)), qPrintable(message));
        }
        // A failed menu step must not leave a popup menu open.
        QVERIFY(QApplication::activePopupWidget() == nullptr);
        sim.remove();
    }

    // The dock works on a local gateway whose address spin was set to 4; a second add at the same
    // address is refused.
    void simulatorDockDaliSection()
    {
        SimDaliGateway dali;
        auto* dock = new SimulatorDock(&sim, &dali, window.get());
        auto* address = dock->findChild<QSpinBox*>(QStringLiteral("simDaliAddressSpin"));
        QVERIFY(address);
        address->setValue(4);
        QVERIFY(dock->addDaliGateway());
        QVERIFY(!dock->addDaliGateway());
        QCOMPARE(dali.gateways(), std::vector<int>{4});
        // A gateway added from the dock comes with four devices.
        QCOMPARE(dali.deviceCount(4), 4);
        QVERIFY(dock->statusText().contains(QStringLiteral("DALI gateways at 4 (4 devices).")));
        auto* fault = dock->findChild<QComboBox*>(QStringLiteral("simDaliFaultCombo"));
        fault->setCurrentText(QStringLiteral("GetGatewayStatus"));
        dock->armDaliFault();
        QCOMPARE(dali.armedFaults(), size_t(1));
        std::array<uint16_t, 2> words{};
        // These are direct calls on the simulated gateway, and the armed fault shows up in their
        // results.
        QCOMPARE(dali.GetGatewayStatus(4, words), 0);
        QCOMPARE(dali.GetGatewayStatus(4, words), 1);
        fault->setCurrentText(QStringLiteral("transfer-failed"));
        dock->armDaliFault();
        // Only one fault is counted because the GetGatewayStatus fault was used up by the calls
        // above before transfer-failed was armed.
        QVERIFY(dock->statusText().contains(QStringLiteral("1 DALI fault(s) armed.")));
        dock->clearDaliFaults();
        QCOMPARE(dali.armedFaults(), size_t(0));
        // The gateways' reply latency.
        auto* latency = dock->findChild<QSpinBox*>(QStringLiteral("simDaliLatencySpin"));
        QVERIFY(latency);
        latency->setValue(40);
        // The spin box sets the gateways' reply latency in milliseconds, and 0 removes it.
        QCOMPARE(dali.latency("GetGatewayStatus"), std::chrono::milliseconds(40));
        latency->setValue(0);
        QCOMPARE(dali.latency("GetGatewayStatus"), std::chrono::milliseconds(0));
        // The first removal succeeds; with no gateway left, the second returns false.
        QVERIFY(dock->removeDaliGateway());
        QVERIFY(!dock->removeDaliGateway());
        QVERIFY(dock->statusText().contains(QStringLiteral("No DALI gateway.")));
    }

    // Out of the box the simulated desk has a DALI gateway; a scenario starts with none.
    void simulatedDeskHasItsDaliGateway()
    {
        // Plain simulation prepares a gateway at address 1 with four devices and uses it as the
        // DALI bus.
        DeviceBackends plain;
        QString error;
        DeviceBackends::Options plainOptions;
        plainOptions.simulate = true;
        QVERIFY(plain.prepare(plainOptions, &error));
        QVERIFY(plain.simDali());
        QCOMPARE(plain.daliBus(), static_cast<DaliGatewayBus*>(plain.simDali()));
        QCOMPARE(plain.simDali()->gateways(), std::vector<int>{1});
        QCOMPARE(plain.simDali()->deviceCount(1), 4);

        // Preparing from a scenario file still makes a simulated gateway, but it has no gateways
        // until the script adds them.
        QFile file(dir.filePath(QStringLiteral("empty.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("wait 1\n");
        file.close();
        DeviceBackends scenario;
        DeviceBackends::Options scenarioOptions;
        scenarioOptions.scenarioFile = file.fileName();
        QVERIFY(scenario.prepare(scenarioOptions, &error));
        QVERIFY(scenario.simDali());
        QVERIFY(scenario.simDali()->gateways().empty());
    }

    // Empty answers pick the first button, and matching ignores case. Cancel falls back to No when
    // there is no Cancel button, and an answer that fits no button gives the only button, Ok.
    void promptAnswersMapOntoButtons()
    {
        QCOMPARE(ScenarioPrompts::Resolve(QString(), MsgButtons::YesNo), MsgResult::Yes);
        QCOMPARE(ScenarioPrompts::Resolve(QStringLiteral("OK"), MsgButtons::OkCancel), MsgResult::Ok);
        QCOMPARE(ScenarioPrompts::Resolve(QStringLiteral("cancel"), MsgButtons::OkCancel), MsgResult::Cancel);
        QCOMPARE(ScenarioPrompts::Resolve(QStringLiteral("Cancel"), MsgButtons::YesNo), MsgResult::No);
        QCOMPARE(ScenarioPrompts::Resolve(QStringLiteral("Cancel"), MsgButtons::YesNoCancel), MsgResult::Cancel);
        QCOMPARE(ScenarioPrompts::Resolve(QStringLiteral("no"), MsgButtons::Ok), MsgResult::Ok);
    }
};

// Creates the QApplication that the widget, dialog and chart tests need, and runs every slot
// above, calling init and cleanup around each one.
QTEST_MAIN(TestScenario)
#include "tst_scenario.moc"
