#include "core/app/AppSettings.h"
#include "core/data/DriverCatalogue.h"
#include "core/data/ModuleDirectory.h"
#include "core/history/HistoryLocation.h"
#include "core/history/HistoryLotLink.h"
#include "core/history/LotHistory.h"
#include "core/session/DriverSession.h"
#include "core/session/LotRunner.h"
#include "gui/app/WindowLotHistory.h"
#include "support/SampleBlocks.h"
#include "support/SimLinkFixture.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <thread>

namespace {

// What beginLot answered, once it has.
struct Answer {
    bool answered = false;
    std::shared_ptr<HistoryLotLink> link;
    QString error;

    WindowLotHistory::Done done()
    {
        return [this](std::shared_ptr<HistoryLotLink> l, const QString& e) {
            answered = true;
            link = std::move(l);
            error = e;
        };
    }
};

HistoryLot DesignLot(const QString& model)
{
    HistoryLot lot;
    lot.mode = HistoryMode::Design;
    lot.model = model;
    lot.configJson = QStringLiteral("{\"OutputCurrent\":700}");
    return lot;
}

// The lots of the data root's history, newest first, read through a connection of the test's own.
std::vector<HistoryLotRow> Lots()
{
    HistoryLocation location;
    location.sqlitePath = DefaultHistoryPath();
    QString error;
    const auto h = LotHistory::open(location, QString(), &error, nullptr, LotHistory::Threading::CallerThread);
    if (!h) {
        qWarning("%s", qPrintable(error));
        return {};
    }
    return h->lots(HistoryLotFilter{}, &error).value_or(std::vector<HistoryLotRow>{});
}

// A PostgreSQL port that takes connections and never answers them: libpq waits
// for the server's first word. Closing it resets the connections it holds.
class SilentServer {
public:
    SilentServer()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(m_fd, 8) != 0
            || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &size) != 0)
            return;
        m_port = ntohs(a.sin_port);
    }
    ~SilentServer() { close(); }
    int port() const { return m_port; }
    QString url() const { return QStringLiteral("postgresql://line@127.0.0.1:%1/lots").arg(m_port); }
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
    int m_port = 0;
};

}  // namespace

class TestWindowLotHistory : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(FreshDataRoot(m_dir.path()));
        SetModuleDirectory(m_dir.path());
        m_settings = std::make_unique<AppSettings>(m_dir.filePath(QStringLiteral("settings.ini")));
    }
    void cleanup()
    {
        m_settings.reset();
        SetModuleDirectory(QString());
    }

    // The page's way: beginLot at Start, the link to the runner, the lot; the
    // runner's verdicts land in the history and its end ends the lot there.
    void sqliteLotRecordsThroughTheRunnerAndEndsWithIt()
    {
        SimLinkFixture desk(SimProgrammerKind::FourWire);
        WindowLotHistory history(m_settings.get(), &desk.events, &desk.clock);
        QObject page;
        Answer answer;
        history.beginLot(DesignLot(QStringLiteral("KV-040W-4W")), &page, answer.done());
        QVERIFY2(!answer.answered, "the answer never comes inside the call");
        QVERIFY(RunEventsUntil([&] { return answer.answered; }));
        QVERIFY2(answer.link, qPrintable(answer.error));
        QVERIFY(answer.error.isEmpty());
        QVERIFY(history.isOpen());

        DriverCatalogue catalogue;
        RecordingPrompts prompts;
        QVERIFY(LoadCatalogue(CatalogueFamily::FourWire, &catalogue, prompts));
        DriverModel model;
        QVERIFY(FindModel(catalogue, 1, &model));
        DriverSession session(&desk.link, ProgrammerFamily::FourWire);
        session.setCatalogue(&catalogue);
        session.setManualTicks(true);
        LotRunner runner(session, catalogue, LotSinks{&desk.events, nullptr, &desk.prompts, &desk.clock});
        runner.setHistory(answer.link.get());
        int written = 0;
        QObject::connect(&runner, &LotRunner::lotEvent,
                         [&written](const LotEvent& e) { written += e.kind == LotEventKind::Written ? 1 : 0; });
        DriverParamBlock config = sample::LotSettings4w();
        config.PowerID = 1;
        QVERIFY(runner.startProgramming(model, config));
        desk.sim.plugDriver(sample::Driver4w(1));
        for (int i = 0; i < 40 && written == 0; ++i) {
            desk.link.CheckPresence();
            session.tick();
            RunEventsUntil([&] { return !session.busy() && answer.link->pending() == 0; }, 5000);
        }
        QCOMPARE(written, 1);
        runner.stop();
        QCOMPARE(runner.end(), LotEnd::Stopped);
        // The end is posted after the row; a second end (the page's own, say) changes nothing.
        answer.link->end(QStringLiteral("Completed"));
        runner.setHistory(nullptr);
        answer.link.reset();  // the page lets its link go: the history stays open for the next lot

        QVERIFY(RunEventsUntil([] {
            const auto lots = Lots();
            return lots.size() == 1 && lots[0].finalState == QStringLiteral("Stopped");
        }));
        const std::vector<HistoryLotRow> lots = Lots();
        QCOMPARE(lots[0].source, HistorySource::Page);
        QCOMPARE(lots[0].mode, HistoryMode::Design);
        QCOMPARE(lots[0].station, LotHistory::DefaultStationName());
        const QString seconds = QStringLiteral("yyyy-MM-dd HH:mm:ss");
        QCOMPARE(lots[0].started.toString(seconds), desk.clock.now().toDateTime().toString(seconds));
        QCOMPARE(lots[0].passed, 1);
    }

    // A second lot reuses the open history; a history set elsewhere is opened anew.
    void laterLotsReuseTheOpenHistory()
    {
        RecordingEventLog log;
        WindowLotHistory history(m_settings.get(), &log, nullptr);
        QObject page;
        Answer first;
        history.beginLot(DesignLot(QStringLiteral("A")), &page, first.done());
        QVERIFY(history.opening());
        // Asked again while it opens: both are served by the one open.
        Answer second;
        history.beginLot(DesignLot(QStringLiteral("B")), &page, second.done());
        QVERIFY(RunEventsUntil([&] { return first.answered && second.answered; }));
        QVERIFY(first.link && second.link);
        QVERIFY(first.link->lotId() != second.link->lotId());

        Answer third;
        history.beginLot(DesignLot(QStringLiteral("C")), &page, third.done());
        QVERIFY2(!history.opening(), "an open history is not opened again");
        QVERIFY(RunEventsUntil([&] { return third.answered; }));
        QVERIFY(third.link);
        QCOMPARE(third.link->lotId(), second.link->lotId() + 1);

        // Another file in the settings: the next lot goes there; the links made before keep theirs.
        const QString other = m_dir.filePath(QStringLiteral("line.sqlite"));
        m_settings->setLotHistory(other);
        QCOMPARE(history.locationText(), other);
        Answer fourth;
        history.beginLot(DesignLot(QStringLiteral("D")), &page, fourth.done());
        QVERIFY(history.opening());
        QVERIFY(RunEventsUntil([&] { return fourth.answered; }));
        QVERIFY(fourth.link);
        QVERIFY(QFile::exists(other));
        // The option wins over the setting.
        history.setLocationOverride(QStringLiteral("postgresql://line:secret@db.example/lots"));
        Answer refused;
        history.beginLot(DesignLot(QStringLiteral("E")), &page, refused.done());
        QVERIFY(RunEventsUntil([&] { return refused.answered; }));
        QVERIFY(!refused.link);
        QVERIFY(refused.error.contains(QStringLiteral("password")));
        QVERIFY(!refused.error.contains(QStringLiteral("secret")));
        QVERIFY(log.lines().isEmpty());
    }

    // A window on simulated programmers never writes into the line's history of the settings: its
    // lots go to the SQLite file of its own data root, unless the option names a history.
    void simulatedRunKeepsItsLotsOutOfTheLinesHistory()
    {
        const QString line = m_dir.filePath(QStringLiteral("line.sqlite"));
        m_settings->setLotHistory(line);
        WindowLotHistory history(m_settings.get(), nullptr, nullptr);
        history.setSimulated(true);
        QCOMPARE(history.locationText(), QString());
        QObject page;
        Answer answer;
        history.beginLot(DesignLot(QStringLiteral("SIM")), &page, answer.done());
        QVERIFY(RunEventsUntil([&] { return answer.answered; }));
        QVERIFY2(answer.link, qPrintable(answer.error));
        answer.link.reset();
        QVERIFY(!QFile::exists(line));
        QVERIFY(RunEventsUntil([] { return Lots().size() == 1; }));
        QCOMPARE(Lots()[0].model, QStringLiteral("SIM"));

        const QString chosen = m_dir.filePath(QStringLiteral("chosen.sqlite"));
        history.setLocationOverride(chosen);
        QCOMPARE(history.locationText(), chosen);
    }

    // A damaged file is kept aside; the event log names it, and the lot starts in a new history.
    void corruptFileIsKeptAsideAndLogged()
    {
        {
            QFile f(DefaultHistoryPath());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(4096, 'x'));
        }
        RecordingEventLog log;
        WindowLotHistory history(m_settings.get(), &log, nullptr);
        QObject page;
        Answer answer;
        history.beginLot(DesignLot(QStringLiteral("A")), &page, answer.done());
        QVERIFY(RunEventsUntil([&] { return answer.answered; }));
        QVERIFY2(answer.link, qPrintable(answer.error));
        QCOMPARE(log.lines().size(), 1);
        QVERIFY(log.lines().first().contains(QStringLiteral("could not be read; it was kept as")));
        QVERIFY(log.lines().first().contains(QStringLiteral("lot-history.sqlite.corrupt-")));
    }

    // A server that does not answer: the window's loop runs on meanwhile, and the answer is an error.
    void unansweredServerKeepsTheLoopRunningAndAnswersAnError()
    {
        if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")))
            QSKIP("the Qt PostgreSQL driver is not installed");
        SilentServer server;
        QVERIFY(server.port() > 0);
        WindowLotHistory history(m_settings.get(), nullptr, nullptr);
        history.setLocationOverride(server.url());
        QObject page;
        Answer answer;
        int ticks = 0;
        QTimer timer;
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
        timer.start();
        history.beginLot(DesignLot(QStringLiteral("A")), &page, answer.done());
        QVERIFY(!RunEventsUntil([&] { return answer.answered; }, 600));
        QVERIFY2(ticks >= 10, "the loop kept running while the server was asked");
        QVERIFY(history.opening());
        server.close();  // the server goes: the connection is reset
        QVERIFY(RunEventsUntil([&] { return answer.answered; }));
        QVERIFY(!answer.link);
        QVERIFY2(answer.error.startsWith(QStringLiteral("Cannot open the lot history postgresql://line@127.0.0.1:")),
                 qPrintable(answer.error));
        QVERIFY(!history.isOpen());
        QVERIFY(!history.opening());
    }

    // The window closes while an open and while lots are on their way: no crash,
    // no late answer, and every row posted is committed.
    void closingWhileWorkIsOnItsWay()
    {
        if (QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"))) {
            SilentServer server;
            auto history = std::make_unique<WindowLotHistory>(m_settings.get(), nullptr, nullptr);
            history->setLocationOverride(server.url());
            QObject page;
            Answer answer;
            history->beginLot(DesignLot(QStringLiteral("A")), &page, answer.done());
            QVERIFY(!RunEventsUntil([&] { return answer.answered; }, 200));
            std::thread closer([&server] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                server.close();
            });
            history.reset();  // waits for the open on its way
            closer.join();
            QTest::qWait(50);
            QVERIFY(!answer.answered);
        }

        auto history = std::make_unique<WindowLotHistory>(m_settings.get(), nullptr, nullptr);
        auto page = std::make_unique<QObject>();
        Answer answer;
        history->beginLot(DesignLot(QStringLiteral("A")), page.get(), answer.done());
        QVERIFY(RunEventsUntil([&] { return answer.answered; }));
        QVERIFY(answer.link);
        // A page that goes before its lot's answer: the lot is ended at once.
        auto gone = std::make_unique<QObject>();
        Answer never;
        history->beginLot(DesignLot(QStringLiteral("G")), gone.get(), never.done());
        gone.reset();
        QVERIFY(RunEventsUntil([] {
            const auto lots = Lots();
            return std::any_of(lots.begin(), lots.end(), [](const HistoryLotRow& l) {
                return l.model == QStringLiteral("G") && l.finalState == QStringLiteral("Stopped");
            });
        }));
        QVERIFY(!never.answered);
        // Rows posted, a lot asked for, and the window goes before any answer.
        int answered = 0;
        for (int i = 0; i < 5; ++i) {
            HistoryDriver row;
            row.uid = QStringLiteral("4B5600000000000%1").arg(i);
            row.time = QDateTime::currentDateTime();
            answer.link->record(row, [&answered](bool, int, const QString&) { ++answered; });
        }
        answer.link->end(QStringLiteral("Stopped"));
        Answer late;
        history->beginLot(DesignLot(QStringLiteral("B")), page.get(), late.done());
        history.reset();
        answer.link.reset();
        page.reset();
        QTest::qWait(50);
        QCOMPARE(answered, 0);
        QVERIFY(!late.answered);
        const std::vector<HistoryLotRow> lots = Lots();
        QVERIFY(!lots.empty());
        const auto first = std::find_if(lots.begin(), lots.end(),
                                        [](const HistoryLotRow& l) { return l.model == QStringLiteral("A"); });
        QVERIFY(first != lots.end());
        QCOMPARE(first->passed, 5);
        QCOMPARE(first->finalState, QStringLiteral("Stopped"));
    }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<AppSettings> m_settings;
};

QTEST_GUILESS_MAIN(TestWindowLotHistory)
#include "tst_windowlothistory.moc"
