/*
 * Qt Test suite that builds the main window through CLumideskApp, injecting fake services:
 * recording prompts, a fixed clock, a recording sound player and settings kept in an ini file in a
 * temporary folder. Most slots build a Fixture, trigger menu actions or call output-window
 * methods, then check the window, the recorded prompts, the settings or the bytes written to disk.
 * init deletes the ini before every slot so no settings carry over. Tests of persistence build a
 * second app on the same ini within one slot. The real-dialog test inspects the modal QFileDialog
 * from a zero-delay timer queued before the action opens it.
 */
#include "core/app/AppSettings.h"
#include "core/app/BuildInfo.h"
#include "core/app/Clock.h"
#include "core/app/ProjectFile.h"
#include "core/data/TextCodec.h"
#include "gui/app/CLumideskApp.h"
#include "gui/app/COutputWnd.h"
#include "gui/app/Looks.h"
#include "gui/app/QtPrompts.h"
#include "gui/app/QtSoundPlayer.h"
#include "gui/sim/DeviceBackends.h"
#include "support/FixedClock.h"
#include "support/RecordingPrompts.h"
#include "support/RecordingSoundPlayer.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDockWidget>
#include <QFileDialog>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QScopeGuard>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

class TestMainFrame : public QObject {
    Q_OBJECT

private:
    // Bundles the fakes with the app. Members are built in declaration order and destroyed in
    // reverse, so settings, prompts, clock and sounds exist before the app receives pointers to
    // them and outlive the app.
    struct Fixture {
        // The clock is pinned to one instant, so time prefixes in the logs are predictable; the
        // event-log test expects 10:04:05:123 from it.
        explicit Fixture(const QString& iniPath)
            : settings(iniPath), clock(QDateTime(QDate(2026, 3, 7), QTime(10, 4, 5, 123)))
        {
            app = std::make_unique<CLumideskApp>(FrameServices{&settings, &prompts, &clock, &sounds});
            frame = app->initInstance(false);
        }
        AppSettings settings;
        RecordingPrompts prompts;
        FixedClock clock;
        RecordingSoundPlayer sounds;
        std::unique_ptr<CLumideskApp> app;
        // Stays null until the constructor body fills it from initInstance; the fixture never
        // deletes it.
        CMainFrame* frame = nullptr;
    };

    // One temporary folder serves the whole test object across slots and is removed when the
    // object is destroyed.
    QTemporaryDir m_dir;
    QString ini() const { return m_dir.filePath(QStringLiteral("settings.ini")); }
    // An unreadable or absent file yields the literal "<missing>" rather than an empty array, so
    // an empty file (as in the empty ComLog save) stays distinguishable from a failed write.
    static QByteArray readFile(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

private Q_SLOTS:
    // Qt Test runs init before every test slot, so each fixture starts from a missing ini and
    // default settings.
    void init() { QFile::remove(ini()); }

    void windowHasTitlePanesAndMenus()
    {
        Fixture fx(ini());
        // VT_VERSION is a string literal pasted in at compile time, so the title check follows the
        // build's version.
        QCOMPARE(fx.frame->windowTitle(), QStringLiteral("Velantis Tool V" VT_VERSION));
        QCOMPARE(fx.frame->deviceDock()->windowTitle(), QStringLiteral("Physical Device"));
        QCOMPARE(fx.frame->outputDock()->windowTitle(), QStringLiteral("Message"));
        QCOMPARE(fx.frame->dockWidgetArea(fx.frame->deviceDock()), Qt::LeftDockWidgetArea);
        QCOMPARE(fx.frame->dockWidgetArea(fx.frame->outputDock()), Qt::BottomDockWidgetArea);
        QStringList menus;
        for (QAction* a : fx.frame->menuBar()->actions())
            menus << a->text();
        // QStringList equality is order sensitive, so this fixes the menu-bar order as well as the
        // names.
        QCOMPARE(menus, (QStringList{"&File", "&Edit", "&View", "&Help"}));
        QVERIFY(fx.frame->action(QStringLiteral("actionResetView")));
        QCOMPARE(fx.frame->action(QStringLiteral("actionAbout"))->text(), QStringLiteral("about(&A)..."));
    }

    // The menu texts as shown (a mnemonic's "&" is not shown).
    void menuCaptions()
    {
        Fixture fx(ini());
        // Turns a stored caption into the visible text: a doubled "&&" is parked as \x01, single
        // ampersands (mnemonic markers) are removed, the parked ones come back as "&", and
        // anything after a tab (the shortcut) is cut. Example: "Fish && &Chips\tF1" becomes "Fish
        // \x01 &Chips", then "Fish \x01 Chips", then "Fish & Chips".
        const auto shown = [](QString text) {
            text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
            text.remove(QLatin1Char('&'));
            text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
            return text.section(QLatin1Char('\t'), 0, 0);
        };
        const struct {
            const char* object;
            const char* caption;
        } items[] = {
            {"actionNew", "New"},
            {"actionOpen", "Open"},
            {"actionSave", "Save"},
            {"actionSaveAs", "Save As"},
            {"actionExit", "Exit"},
            {"actionUndo", "Undo"},
            {"actionCut", "Cut"},
            {"actionCopy", "Copy"},
            {"actionPaste", "Paste"},
            {"actionResetView", "Reset View (After Restart)"},
            {"actionCheckUpdates", "Check for updates"},
            {"actionAbout", "about(&A)..."},
        };
        for (const auto& item : items) {
            QAction* a = fx.frame->action(QString::fromLatin1(item.object));
            QVERIFY2(a, item.object);
            // The expected caption goes through the same lambda, so table entries may carry a
            // mnemonic, as "about(&A)..." does, and still match.
            QCOMPARE(shown(a->text()), shown(QString::fromUtf8(item.caption)));
        }
        const struct {
            const char* object;
            const char* caption;
        } menus[] = {
            {"menuRecentFiles", "Recent File"},
            {"menuLooks", "Application Appearance"},
        };
        for (const auto& menu : menus) {
            QMenu* m = fx.frame->findChild<QMenu*>(QString::fromLatin1(menu.object));
            QVERIFY2(m, menu.object);
            // Here only the actual title is normalised, so the expected menu captions must be
            // written without "&".
            QCOMPARE(shown(m->title()), QString::fromUtf8(menu.caption));
        }
        QMenu* view = fx.frame->findChild<QMenu*>(QStringLiteral("menuView"));
        // The appearance submenu must sit inside View, which is shown by its menuAction being one
        // of View's actions.
        QVERIFY(view->actions().contains(fx.frame->findChild<QMenu*>(QStringLiteral("menuLooks"))->menuAction()));
    }

    void aboutBoxTexts()
    {
        Fixture fx(ini());
        // RecordingPrompts records the message box rather than showing it, so exactly one entry is
        // expected after the trigger returns.
        fx.frame->action(QStringLiteral("actionAbout"))->trigger();
        const auto e = fx.prompts.entries();
        QCOMPARE(e.size(), size_t(1));
        // The same version as the title and --version, then where the data files are
        // (also the status bar's tool tip); the event log says nothing of the folder.
        QCOMPARE(e[0].text, QStringLiteral("Velantis Tool, V" VT_VERSION "\n\n") + DataFolderText());
        QVERIFY(DataFolderText().startsWith(QStringLiteral("Data folder: ")));
        QCOMPARE(e[0].caption, QStringLiteral("about Velantis Tool"));
        QCOMPARE(fx.frame->statusBar()->toolTip(), DataFolderText());
        // The about box must not add anything to the event log.
        QVERIFY(fx.frame->outputWnd()->lines(COutputWnd::EventTab).isEmpty());
    }

    void newActsOnlyTheFirstTime()
    {
        // Start-up has already performed the one new document, so later calls to New must do
        // nothing.
        Fixture fx(ini());
        // The start-up's new document was the first one.
        QVERIFY(fx.app->newDocumentDone());
        // This marker line is the evidence: if New reset the output, the count below would drop to
        // zero.
        fx.frame->outputWnd()->logEvent(QStringLiteral("kept"));
        QVERIFY(!fx.app->onFileNew());
        fx.frame->action(QStringLiteral("actionNew"))->trigger();
        QCOMPARE(fx.frame->outputWnd()->lines(COutputWnd::EventTab).size(), 1);
    }

    void openChangesNothing()
    {
        Fixture fx(ini());
        const QString path = m_dir.filePath(QStringLiteral("some.json"));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("{\"a\":1}");
        }
        // Queues the path the recording prompts hand back to the next open dialog.
        fx.prompts.queueOpenFile(path);
        fx.frame->action(QStringLiteral("actionOpen"))->trigger();
        QCOMPARE(readFile(path), QByteArray("{\"a\":1}"));
        // The dialog's title comes from the first recorded prompt entry.
        QCOMPARE(fx.prompts.entries().at(0).params.title, QStringLiteral("打开图像文件..."));
        // Not even the recent-file list: it keeps what it held.
        QVERIFY(fx.settings.recentFiles().isEmpty());
        // The recent-files menu keeps a single disabled placeholder item captioned "Recent File".
        const QList<QAction*> recent = fx.frame->findChild<QMenu*>(QStringLiteral("menuRecentFiles"))->actions();
        QCOMPARE(recent.size(), 1);
        QCOMPARE(recent[0]->text(), QStringLiteral("Recent File"));
        QVERIFY(!recent[0]->isEnabled());
    }

    // The real file dialogs show each filter's caption as given, with no
    // pattern list added, and "all files" (*.*) lists files without a dot too.
    void fileDialogsShowCaptionsAndAllFiles()
    {
        // The file without a dot, README, is what shows that the all-files filter also lists names
        // lacking an extension.
        QTemporaryDir folder;
        for (const char* name : {"a.json", "notes.txt", "README"}) {
            QFile f(folder.filePath(QString::fromLatin1(name)));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        // Collects, for one dialog, each filter's caption and the sorted file names listed under
        // it.
        struct Seen {
            QStringList captions;
            QList<QStringList> files;  // per filter
        };
        // Runs once the dialog is up: notes every filter's caption and the files
        // it lists, then cancels.
        const auto inspectNextDialog = [this](Seen* seen, const QList<QStringList>& expected) {
            // The timer is queued before the action opens the modal dialog; it fires inside the
            // dialog's own event loop, since the trigger does not return until the dialog closes.
            // With no file dialog active it returns at once, leaving Seen empty, so the
            // comparisons fail.
            QTimer::singleShot(0, this, [seen, expected] {
                auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                if (!dialog)
                    return;
                // These object names belong to Qt's widget-based QFileDialog; if they are not
                // found, the loop below never runs and only reject is called.
                auto* combo = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
                auto* list = dialog->findChild<QListView*>(QStringLiteral("listView"));
                // Sorting makes the result independent of model order. The sort is case sensitive,
                // so "README" comes before "a.json", as the expected lists are written.
                const auto listed = [list] {
                    QStringList names;
                    const QModelIndex root = list->rootIndex();
                    for (int r = 0; r < list->model()->rowCount(root); ++r)
                        names << list->model()->index(r, 0, root).data().toString();
                    names.sort();
                    return names;
                };
                for (int i = 0; combo && list && i < combo->count(); ++i) {
                    seen->captions << combo->itemText(i);
                    // Setting the index alone does not make the dialog apply the filter; it reacts
                    // to activated, which a programmatic change does not emit, so the signal is
                    // raised by hand.
                    combo->setCurrentIndex(i);
                    Q_EMIT combo->activated(i);
                    // The folder is read in the background.
                    QDeadlineTimer deadline(5000);
                    // Polls every 10 ms for up to 5 s until the listing equals the expected one
                    // for this filter; value(i) gives an empty list past the end. After the
                    // deadline, whatever is listed is recorded so that the comparison shows the
                    // mismatch.
                    while (listed() != expected.value(i) && !deadline.hasExpired())
                        QTest::qWait(10);
                    seen->files << listed();
                }
                // Rejecting closes the dialog, so the open or save call sees a cancellation.
                dialog->reject();
            });
        };

        // File > Open.
        QtPrompts qtPrompts;
        // Built by hand instead of through Fixture because the real QtPrompts is needed to put
        // actual dialogs on screen.
        AppSettings settings(ini());
        FixedClock clock(QDateTime(QDate(2026, 3, 7), QTime(10, 4, 5, 123)));
        RecordingSoundPlayer sounds;
        CLumideskApp app(FrameServices{&settings, &qtPrompts, &clock, &sounds});
        CMainFrame* frame = app.initInstance(false);
        // The open dialog starts in the working folder.
        const QString workingFolder = QDir::currentPath();
        // The guard restores the process working folder even when a QCOMPARE returns early, so
        // later slots do not run inside this folder, which is deleted at the end of the slot.
        const auto restore = qScopeGuard([&] { QDir::setCurrent(workingFolder); });
        QDir::setCurrent(folder.path());
        Seen open;
        // The first filter lists only a.json; the all-files filter lists all three files.
        const QList<QStringList> openFiles = {{"a.json"}, {"README", "a.json", "notes.txt"}};
        inspectNextDialog(&open, openFiles);
        frame->action(QStringLiteral("actionOpen"))->trigger();
        QCOMPARE(open.captions, (QStringList{"支持的项目文件 (*.json;...)", "所有文件(*.*)"}));
        QCOMPARE(open.files, openFiles);

        // A filter written "*.*" matches every file, as it does on Windows.
        FileDialogSpec params;
        params.title = QStringLiteral("Open Configure...");
        params.directory = folder.path();
        params.filters = {{QStringLiteral("Supported Project Documents (*.json;...)"), QStringLiteral("*.json")},
                          {QStringLiteral("ALL Files(*.*)"), QStringLiteral("*.*")}};
        Seen configure;
        inspectNextDialog(&configure, openFiles);
        // A rejected dialog yields a false result from openFile.
        QVERIFY(!qtPrompts.openFile(params));
        QCOMPARE(configure.captions, (QStringList{"Supported Project Documents (*.json;...)", "ALL Files(*.*)"}));
        QCOMPARE(configure.files, openFiles);

        // Save dialogs likewise.
        params = FileDialogSpec{};
        params.title = QStringLiteral("Save File");
        params.directory = folder.path();
        params.defaultExtension = QStringLiteral("txt");
        params.filters = {{QStringLiteral("EventLog(*.txt)"), QStringLiteral("*.txt")}};
        Seen save;
        // Of the three files, only notes.txt matches "*.txt".
        const QList<QStringList> saveFiles = {{"notes.txt"}};
        inspectNextDialog(&save, saveFiles);
        QVERIFY(!qtPrompts.saveFile(params));
        QCOMPARE(save.captions, QStringList{"EventLog(*.txt)"});
        QCOMPARE(save.files, saveFiles);
    }

    void saveAsWritesProjectBytesTwiceIdentically()
    {
        Fixture fx(ini());
        const QString path = m_dir.filePath(QStringLiteral("Project.json"));
        // The second pass overwrites the file the first pass wrote, and the bytes must again be
        // exactly ProjectFileBytes, with no appending.
        for (int i = 0; i < 2; ++i) {
            fx.prompts.queueSaveFile(path);
            QVERIFY(fx.app->onFileSaveAs());
            QCOMPARE(readFile(path), ProjectFileBytes());
        }
        // Only the first recorded dialog's parameters are checked.
        const auto params = fx.prompts.entries().at(0).params;
        QCOMPARE(params.title, QStringLiteral("Save File"));
        QCOMPARE(params.defaultName, QStringLiteral("Project"));
        QCOMPARE(params.defaultExtension, QStringLiteral("json"));
        QCOMPARE(params.filters.at(0).label, QStringLiteral("Project(*.json)"));
    }

    void saveAsCancelledOrUnwritable()
    {
        Fixture fx(ini());
        // Nothing is queued, so the recording dialog answers as cancelled.
        QVERIFY(!fx.app->onFileSaveAs());  // cancelled: nothing written, no message
        QVERIFY(fx.prompts.messages().isEmpty());
        // The parent folder does not exist, so the write fails: one message is shown and no file
        // is created.
        fx.prompts.queueSaveFile(m_dir.filePath(QStringLiteral("no-such-dir/Project.json")));
        QVERIFY(!fx.app->onFileSaveAs());
        QCOMPARE(fx.prompts.messages().size(), 1);
        QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("no-such-dir/Project.json"))));
    }

    void lookIsAppliedAndStored()
    {
        {
            Fixture fx(ini());
            // A fresh ini starts on look 210.
            QCOMPARE(fx.frame->currentLook(), 210);
            const QColor before = QApplication::palette().color(QPalette::Window);
            fx.frame->lookAction(216)->trigger();
            QCOMPARE(fx.settings.applicationLook(), 216);
            // The palette is application-wide, so the look applied here stays in effect for later
            // slots in the same process.
            QVERIFY(QApplication::palette().color(QPalette::Window) != before);
            QVERIFY(fx.frame->lookAction(216)->isChecked());
        }
        // The first fixture was destroyed at the closing brace; this one reads the same ini and
        // must restore look 216 and check its menu item.
        Fixture again(ini());
        QCOMPARE(again.frame->currentLook(), 216);
        QVERIFY(again.frame->lookAction(216)->isChecked());
    }

    // A look id outside the known set (a newer version's, say) shows the
    // Office 2007 look and stays stored as it was read, also when the layout
    // is reset at exit.
    void unknownLookShowsOffice2007AndIsKept()
    {
        // None of these ids is in the known set listed below.
        for (const int id : {212, 204, 4000}) {
            QFile::remove(ini());
            {
                // Scoped so that the seeding settings object is gone before the fixture opens the
                // same ini.
                AppSettings seed(ini());
                seed.setApplicationLook(id);
            }
            Fixture fx(ini());
            // currentLook reports the stored id unchanged while look 215's palette and style are
            // what is shown, and no known look's item is checked.
            QCOMPARE(fx.frame->currentLook(), id);
            QCOMPARE(QApplication::palette().color(QPalette::Window), LookPalette(215).color(QPalette::Window));
            QCOMPARE(QApplication::style()->name().toLower(), LookStyleName(215).toLower());
            for (const int known : {205, 206, 207, 208, 209, 210, 215, 216, 217, 218, 219})
                QVERIFY(!fx.frame->lookAction(known)->isChecked());
            QCOMPARE(fx.settings.applicationLook(), id);
            // Resetting the view and closing must still leave the unknown id in the file, as a
            // fresh reader confirms.
            fx.frame->action(QStringLiteral("actionResetView"))->trigger();
            fx.frame->close();
            AppSettings after(ini());
            QCOMPARE(after.applicationLook(), id);
        }
    }

    void disabledTextDiffersFromEnabledInEveryLook()
    {
        Fixture fx(ini());
        for (const int id : {205, 206, 207, 208, 209, 210, 215, 216, 217, 218, 219}) {
            // Applied directly rather than through the menu; the QVERIFY2 message names the look
            // whose disabled text colour matches its active one.
            fx.frame->onApplicationLook(id);
            const QPalette p = QApplication::palette();
            for (const auto role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
                QVERIFY2(p.color(QPalette::Disabled, role) != p.color(QPalette::Active, role),
                         qPrintable(QStringLiteral("look %1").arg(id)));
        }
    }

    void resetViewForgetsLayoutAndKeepsLook()
    {
        {
            Fixture fx(ini());
            // Choosing look 208 and closing stores both the look and a non-empty window state.
            fx.frame->lookAction(208)->trigger();
            fx.frame->close();  // saves the layout
            QVERIFY(!fx.settings.windowState().isEmpty());
        }
        {
            Fixture fx(ini());
            // Reset only sets a request flag; the layout is forgotten when the window closes,
            // while the look stays 208.
            fx.frame->action(QStringLiteral("actionResetView"))->trigger();
            QVERIFY(fx.app->resetViewRequested());
            fx.frame->close();
            QVERIFY(fx.settings.windowState().isEmpty());
            QCOMPARE(fx.settings.applicationLook(), 208);
        }
    }

    void eventLogLinesHaveTimePrefix()
    {
        Fixture fx(ini());
        COutputWnd* out = fx.frame->outputWnd();
        // logEvent prefixes the clock's time as hh:mm:ss:zzz plus a space; logEventRaw stores its
        // text untouched, trailing CR LF included.
        out->logEvent(QStringLiteral("KvProg-3Wire Connect!"));
        out->logEventRaw(QStringLiteral("地址0不存在设备\r\n"));
        QCOMPARE(out->lines(COutputWnd::EventTab),
                 (QStringList{"10:04:05:123 KvProg-3Wire Connect!", QStringLiteral("地址0不存在设备\r\n")}));
        // The newest line is selected.
        QCOMPARE(out->view(COutputWnd::EventTab)->currentIndex().row(), 1);
    }

    void eventLogAcceptsOtherThreads()
    {
        Fixture fx(ini());
        COutputWnd* out = fx.frame->outputWnd();
        // The line is logged from a worker thread. The thread is joined and deleted first;
        // QTRY_COMPARE then runs the event loop until the line shows up, which allows it to arrive
        // by a queued call.
        QThread* t = QThread::create([out] { out->logEventRaw(QStringLiteral("from worker")); });
        t->start();
        t->wait();
        delete t;
        QTRY_COMPARE(out->lines(COutputWnd::EventTab).size(), 1);
    }

    void comLogDrainsRecordsAndClearIsPerTab()
    {
        Fixture fx(ini());
        COutputWnd* out = fx.frame->outputWnd();
        // Three default records, two with one field changed; each yields one Com line.
        std::vector<ReportRecord> queue(3);
        queue[1].direction = 1;
        queue[2].length = 10;
        // Hands out records front first and returns false once the queue is empty; drainRecords
        // keeps pulling until it sees false.
        out->setRecordSource([&queue](ReportRecord& r) {
            if (queue.empty())
                return false;
            r = queue.front();
            queue.erase(queue.begin());
            return true;
        });
        out->logEvent(QStringLiteral("event"));
        out->drainRecords();
        out->drainRecords();  // an empty queue adds nothing
        QCOMPARE(out->lines(COutputWnd::ComTab).size(), 3);
        // As in the event log, the newest row (the third record) is selected.
        QCOMPARE(out->view(COutputWnd::ComTab)->currentIndex().row(), 2);
        out->setActiveTab(COutputWnd::ComTab);
        // Clearing affects only the active tab: the Com lines go and the one event line stays.
        out->clearActive();
        QCOMPARE(out->lines(COutputWnd::ComTab).size(), 0);
        QCOMPARE(out->lines(COutputWnd::EventTab).size(), 1);
    }

    void saveLogWritesLinesAsTheyStandInGbk()
    {
        Fixture fx(ini());
        COutputWnd* out = fx.frame->outputWnd();
        const QString empty = m_dir.filePath(QStringLiteral("empty.txt"));
        fx.prompts.queueSaveFile(empty);
        out->setActiveTab(COutputWnd::ComTab);
        // An empty Com log saves as a zero-byte file, and its dialog proposes the name ComLog.
        QVERIFY(out->saveActiveAs());
        QCOMPARE(readFile(empty), QByteArray());
        QCOMPARE(fx.prompts.entries().back().params.defaultName, QStringLiteral("ComLog"));

        out->logEvent(QStringLiteral("KvProg-3Wire Connect!"));
        out->logEventRaw(QStringLiteral("地址1不存在设备\r\n"));
        out->logEventRaw(QStringLiteral("tail"));
        const QString path = m_dir.filePath(QStringLiteral("EventLog.txt"));
        fx.prompts.queueSaveFile(path);
        out->setActiveTab(COutputWnd::EventTab);
        QVERIFY(out->saveActiveAs());
        // The .txt type writes entries back to back, converted to GBK, so an entry without its own
        // CR LF runs into the next one.
        QCOMPARE(readFile(path), ToGbk(QStringLiteral("10:04:05:123 KvProg-3Wire Connect!地址1不存在设备\r\ntail")));
        const auto params = fx.prompts.entries().back().params;
        QCOMPARE(params.defaultName, QStringLiteral("EventLog"));
        QCOMPARE(params.filters.at(0).label, QStringLiteral("EventLog(*.txt)"));

        // The second file type: one UTF-8 line per entry, a line's own break not doubled.
        QCOMPARE(params.filters.size(), 2);
        QCOMPARE(params.filters.at(1).label, QStringLiteral("Text with line breaks, UTF-8 (*.log)"));
        QCOMPARE(params.filters.at(1).patterns, QStringLiteral("*.log"));
        const QString lines = m_dir.filePath(QStringLiteral("EventLog.log"));
        fx.prompts.queueSaveFile(lines);
        QVERIFY(out->saveActiveAs());
        // The .log type ends each entry with a single "\n", replacing an entry's own CR LF instead
        // of adding a second break.
        QCOMPARE(readFile(lines),
                 QStringLiteral("10:04:05:123 KvProg-3Wire Connect!\n地址1不存在设备\ntail\n").toUtf8());
    }

    // A save dialog that cannot tell the chosen type takes the type the name matches.
    void savedFileTypeFollowsTheName_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("filter");
        // The extension match ignores case ("a.LOG" gives 1); an unmatched extension or none at
        // all falls back to type 0, and a bare name "log" does not count as the extension.
        QTest::newRow("txt") << QStringLiteral("/tmp/a.txt") << 0;
        QTest::newRow("log") << QStringLiteral("/tmp/a.LOG") << 1;
        QTest::newRow("other") << QStringLiteral("/tmp/a.csv") << 0;
        QTest::newRow("none") << QStringLiteral("/tmp/log") << 0;
    }
    void savedFileTypeFollowsTheName()
    {
        QFETCH(QString, path);
        QFETCH(int, filter);
        const QList<FileFilter> filters = {
            {QStringLiteral("EventLog(*.txt)"), QStringLiteral("*.txt")},
            {QStringLiteral("Text with line breaks, UTF-8 (*.log)"), QStringLiteral("*.log")}};
        // FilterMatching returns an index into filters.
        QCOMPARE(FilterMatching(filters, path), filter);
    }

    // A station left running keeps at most the set number of lines per log ("LogMaxLines"): the
    // oldest go, the pane's first row and a saved log say how many went, Clear starts afresh.
    void logsKeepTheSetNumberOfLines()
    {
        // The temporary QSettings is destroyed at the end of the statement, which writes the limit
        // of 100 to the ini before the fixture reads it.
        QSettings(ini(), QSettings::IniFormat).setValue(QStringLiteral("Workspace/LogMaxLines"), 100);
        Fixture fx(ini());
        COutputWnd* out = fx.frame->outputWnd();
        for (int i = 0; i < 250; ++i)
            out->logEventRaw(QStringLiteral("line %1\r\n").arg(i));
        const QStringList kept = out->lines(COutputWnd::EventTab);
        QCOMPARE(kept.size(), 100);
        QCOMPARE(kept.front(), QStringLiteral("line 150\r\n"));
        QCOMPARE(kept.back(), QStringLiteral("line 249\r\n"));
        QCOMPARE(out->droppedLines(COutputWnd::EventTab), qint64(150));
        const QString notice = QStringLiteral("150 earlier lines were dropped (this log keeps the last 100 lines)");
        QAbstractItemModel* model = out->view(COutputWnd::EventTab)->model();
        QCOMPARE(model->rowCount(), 101);
        QCOMPARE(model->index(0, 0).data().toString(), notice);
        QCOMPARE(model->index(1, 0).data().toString(), QStringLiteral("line 150"));
        QCOMPARE(out->view(COutputWnd::EventTab)->currentIndex().row(), 100);

        const QString path = m_dir.filePath(QStringLiteral("dropped.txt"));
        fx.prompts.queueSaveFile(path);
        out->setActiveTab(COutputWnd::EventTab);
        QVERIFY(out->saveActiveAs());
        const QByteArray saved = readFile(path);
        // A saved log starts with the notice as its own CR LF line; toLatin1 is enough because the
        // notice is ASCII.
        QVERIFY(saved.startsWith(QByteArray(notice.toLatin1() + "\r\nline 150\r\n")));
        QVERIFY(saved.endsWith("line 249\r\n"));
        // The other log is untouched; Clear forgets what was dropped.
        QCOMPARE(out->droppedLines(COutputWnd::ComTab), qint64(0));
        out->clearActive();
        QCOMPARE(out->droppedLines(COutputWnd::EventTab), qint64(0));
        // Clearing also removes the notice row.
        QCOMPARE(model->rowCount(), 0);

        // Without the setting a log keeps 100,000 lines.
        QFile::remove(ini());
        Fixture plain(ini());
        // The post-decrement returns true while left was still positive, giving 100001 records
        // before false; with the default limit of 100,000, exactly one is dropped.
        int left = 100001;
        plain.frame->outputWnd()->setRecordSource([&left](ReportRecord& r) {
            r = ReportRecord();
            return left-- > 0;
        });
        plain.frame->outputWnd()->drainRecords();
        QCOMPARE(plain.frame->outputWnd()->lines(COutputWnd::ComTab).size(), 100000);
        QCOMPARE(plain.frame->outputWnd()->droppedLines(COutputWnd::ComTab), qint64(1));
    }

    // Whenever the simulator is in use the window says so where the eye is: the title, a coloured
    // status-bar label and (outside an unattended scenario) the event log's first line.
    void simulatedProgrammerIsShown()
    {
        DeviceBackends devices;
        QString error;
        DeviceBackends::Options options;
        options.simulate = true;
        // On failure prepare fills error, which QVERIFY2 prints.
        QVERIFY2(devices.prepare(options, &error), qPrintable(error));
        AppSettings settings(ini());
        RecordingPrompts prompts;
        FixedClock clock(QDateTime(QDate(2026, 3, 7), QTime(10, 4, 5, 123)));
        RecordingSoundPlayer sounds;
        // The simulator's backend, hot-plug source and bus are passed to the frame through the
        // extra FrameServices members.
        CLumideskApp app(FrameServices{&settings, &prompts, &clock, &sounds, devices.backend(), devices.hotplug(),
                                       devices.daliBus()});
        CMainFrame* frame = app.initInstance(false);
        const QString folder = m_dir.filePath(QStringLiteral("Simulation"));
        // announce marks the frame as simulated: a title suffix, a styled status-bar label and an
        // event line naming the folder.
        devices.announce(frame, folder);
        QCOMPARE(frame->windowTitle(), QStringLiteral("Velantis Tool V" VT_VERSION " - Simulated programmer"));
        auto* label = frame->statusBar()->findChild<QLabel*>(QStringLiteral("simulatedProgrammerLabel"));
        QVERIFY(label);
        QCOMPARE(label->text(), QStringLiteral("Simulated programmer"));
        QVERIFY(!label->isHidden());
        QVERIFY(label->styleSheet().contains(QStringLiteral("background-color")));
        const QStringList events = frame->outputWnd()->lines(COutputWnd::EventTab);
        QVERIFY(!events.isEmpty());
        // The first event line is the clock prefix followed by simulationLogLine for the same
        // folder.
        QCOMPARE(events.front(), QStringLiteral("10:04:05:123 ") + DeviceBackends::simulationLogLine(folder));
        QVERIFY(events.front().contains(QStringLiteral("Simulated programmer")));

        // The real bus says nothing of the kind.
        DeviceBackends real;
        // Default options prepare the real bus, and announcing it must leave the title plain,
        // create no label and log nothing.
        QVERIFY(real.prepare(DeviceBackends::Options(), &error));
        Fixture fx(ini());
        real.announce(fx.frame, folder);
        QCOMPARE(fx.frame->windowTitle(), QStringLiteral("Velantis Tool V" VT_VERSION));
        QVERIFY(!fx.frame->findChild<QLabel*>(QStringLiteral("simulatedProgrammerLabel")));
        QVERIFY(fx.frame->outputWnd()->lines(COutputWnd::EventTab).isEmpty());
    }
};

// QTEST_MAIN creates the QApplication and runs each private slot; the moc include is needed
// because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestMainFrame)
#include "tst_mainframe.moc"
