#include "core/app/AppSettings.h"
#include "core/app/Clock.h"
#include "core/data/TextCodec.h"
#include "core/sim/SimBackend.h"
#include "gui/app/CLumideskApp.h"
#include "gui/app/COutputWnd.h"
#include "gui/app/QtSoundPlayer.h"
#include "gui/sim/ScenarioPrompts.h"
#include "gui/sim/ScenarioRunner.h"
#include "gui/sim/SimulatorDock.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

// A window with one widget of each kind a scenario touches.
class Playground : public QMainWindow {
public:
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
        disabled->setEnabled(false);
        edit = new QLineEdit(QStringLiteral("old"), body);
        edit->setObjectName(QStringLiteral("nameEdit"));
        spin = new QSpinBox(body);
        spin->setObjectName(QStringLiteral("currentSpin"));
        spin->setRange(0, 2000);
        combo = new QComboBox(body);
        combo->setObjectName(QStringLiteral("modelCombo"));
        combo->addItems({QStringLiteral("KV-040W-4W"), QStringLiteral("KV-060W-4W"), QStringLiteral("KV-100W-4W")});
        list = new QListWidget(body);
        list->setObjectName(QStringLiteral("profileList"));
        list->addItems({QStringLiteral("Linear"), QStringLiteral("Log"), QStringLiteral("User Defined")});
        check = new QCheckBox(QStringLiteral("Dim to off"), body);
        for (QWidget* w : std::initializer_list<QWidget*>{ask, open, modal, disabled, edit, spin, combo, list, check})
            layout->addWidget(w);
        setCentralWidget(body);

        connect(ask, &QPushButton::clicked, this, [this] {
            answers << m_prompts->message(QStringLiteral("Write the driver?\r\nIt is new."), QString(),
                                          MsgIcon::Question, MsgButtons::YesNo);
        });
        connect(open, &QPushButton::clicked, this, [this] { picked << m_prompts->openFile({}).value_or(QString()); });
        connect(modal, &QPushButton::clicked, this, [this] {
            QDialog dialog(this);
            auto* ok = new QPushButton(QStringLiteral("Apply"), &dialog);
            connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
            auto* field = new QLineEdit(&dialog);
            field->setObjectName(QStringLiteral("nameEdit"));  // same name as the window's: the dialog wins
            auto* l = new QVBoxLayout(&dialog);
            l->addWidget(field);
            l->addWidget(ok);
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
    QList<MsgResult> answers;
    QStringList picked;
    int dialogResult = -1;
    QString dialogText;

private:
    Prompts* m_prompts;
};

class TestScenario : public QObject {
    Q_OBJECT

private:
    struct Run {
        std::unique_ptr<ScenarioRunner> runner;
        int code = -1;
        QString message;
    };

    void run(Run& r, const QString& text)
    {
        const auto parsed = ParseScenario(text);
        QVERIFY2(parsed.ok, qPrintable(parsed.error));
        ScenarioHost host;
        host.mainWindow = window.get();
        host.sim = &sim;
        host.prompts = prompts;
        host.logBytes = [](ScenarioStep::Log log) {
            return log == ScenarioStep::Log::Event ? QByteArray("event lines") : QByteArray("com lines");
        };
        host.baseDir = dir.path();
        r.runner = std::make_unique<ScenarioRunner>(parsed.script, host);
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
        QTRY_VERIFY_WITH_TIMEOUT(r.runner->isFinished(), 20000);
    }

    QByteArray read(const QString& name)
    {
        QFile f(dir.filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    QTemporaryDir dir;
    SimBackend sim;
    std::unique_ptr<ScenarioPrompts> promptsHolder;
    ScenarioPrompts* prompts = nullptr;
    std::unique_ptr<Playground> window;

private Q_SLOTS:
    void init()
    {
        sim.remove();
        sim.clearFaults();
        promptsHolder = std::make_unique<ScenarioPrompts>();
        prompts = promptsHolder.get();
        window = std::make_unique<Playground>(prompts);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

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

        QCOMPARE(sim.attachedKind(), SimProgrammerKind::ThreeWire);
        sim.withProgrammer([](SimProgrammer* p) { QCOMPARE(p->firmware(), 4); });
        const auto memory = sim.driverMemory();
        QCOMPARE(memory.size(), size_t(120));
        QCOMPARE(memory[0] | (memory[1] << 8), 1004);
        QCOMPARE(memory[2], uint8_t(0x01));
        QCOMPARE(memory[10] | (memory[11] << 8), 0x0201);
        QCOMPARE(sim.armedFaults(), size_t(1));

        QCOMPARE(window->answers, (QList<MsgResult>{MsgResult::No, MsgResult::Yes}));
        QCOMPARE(window->picked, (QStringList{dir.filePath(QStringLiteral("images/driver.bin")), QString()}));
        QCOMPARE(window->edit->text(), QStringLiteral("LED driver 7"));
        QCOMPARE(window->spin->value(), 700);
        QCOMPARE(window->combo->currentIndex(), 2);
        QCOMPARE(window->list->currentRow(), 1);
        QVERIFY(window->check->isChecked());

        QVERIFY(read(QStringLiteral("shots/window.png")).startsWith("\x89PNG"));
        QCOMPARE(read(QStringLiteral("logs/event.txt")), QByteArray("event lines"));
        QCOMPARE(read(QStringLiteral("logs/com.txt")), QByteArray("com lines"));
        QCOMPARE(read(QStringLiteral("logs/prompts.txt")),
                 QByteArray("Write the driver?\\r\\nIt is new.\nWrite the driver?\\r\\nIt is new.\n"));
        QCOMPARE(r.runner->writtenFiles().size(), 4);
    }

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
        QTest::newRow("index too large") << "select modelCombo 3\n"
                                         << "line 1: modelCombo has no item 3";
        QTest::newRow("not checkable") << "check askButton on\n"
                                       << "line 1: askButton cannot be checked";
        QTest::newRow("plug without programmer") << "plug 1 0123456789ABCDEF\n"
                                                 << "line 1: no programmer attached";
    }

    void failuresNameTheLine()
    {
        QFETCH(QString, script);
        QFETCH(QString, expected);
        Run r;
        run(r, script);
        QCOMPARE(r.code, 1);
        QVERIFY2(r.message.startsWith(expected), qPrintable(r.message));
    }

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
        QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
        QCOMPARE(window->dialogResult, int(QDialog::Rejected));

        QDialog tool(window.get());
        auto* close = new QPushButton(QStringLiteral("Close tool"), &tool);
        connect(close, &QPushButton::clicked, &tool, &QDialog::accept);
        tool.show();
        Run r2;
        run(r2, QStringLiteral("click \"Close tool\"\nwait 20\nclick askButton\n"));
        QCOMPARE(r2.code, 0);
        QVERIFY(!tool.isVisible());
        QCOMPARE(window->answers.size(), 1);
    }

    void simulatorDockIsNeverMatched()
    {
        auto* dock = new SimulatorDock(&sim, window.get());
        window->addDockWidget(Qt::RightDockWidgetArea, dock);
        Run r;
        run(r, QStringLiteral("click simAttachButton\n"));
        QCOMPARE(r.code, 1);
        QVERIFY(!sim.attached());

        // The dock's own controls drive the desk.
        dock->attach();
        QCOMPARE(sim.attachedKind(), SimProgrammerKind::FourWire);
        QVERIFY(dock->plug());
        QCOMPARE(sim.driverMemory()[0], uint8_t(1));
        auto* uid = dock->findChild<QLineEdit*>(QStringLiteral("simUidEdit"));
        uid->setText(QStringLiteral("0123"));
        QVERIFY(!dock->plug());
        dock->triggerFault();
        QCOMPARE(sim.armedFaults(), size_t(1));
        dock->clearFaults();
        dock->unplug();
        QVERIFY(!sim.driverPlugged());
        QVERIFY(dock->statusText().contains(QStringLiteral("No driver plugged in.")));
        dock->removeProgrammer();
        QVERIFY(!sim.attached());
        QVERIFY(dock->statusText().contains(QStringLiteral("No programmer attached.")));
    }

    // The whole way: the scenario attaches a programmer to the desk, the main
    // frame notices it through the hot-plug notification and opens it.
    void mainFrameConnectsThroughTheSimulator()
    {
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
        host.logBytes = [frame](ScenarioStep::Log) {
            return ToGbk(frame->outputWnd()->lines(COutputWnd::EventTab).join(QString()));
        };
        ScenarioRunner runner(parsed.script, host);
        runner.start();
        QTRY_VERIFY_WITH_TIMEOUT(runner.isFinished(), 20000);
        QCOMPARE(runner.exitCode(), 0);
        QVERIFY2(read(QStringLiteral("frame/event.txt")).contains("KvProg-4Wire(Design Mode) Connect!"),
                 read(QStringLiteral("frame/event.txt")).constData());
        sim.remove();
    }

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

QTEST_MAIN(TestScenario)
#include "tst_scenario.moc"
