/*
 * Tests the lot history page of the GUI against a real SQLite history written by the test itself.
 * The helpers open that history for a named station and fill it with lots and driver rows at times
 * offset from kDay, or run the command-line lot on the simulator so the history holds a lot of its
 * own. Each test builds a SessionFixture over a temporary folder, and its optional callback writes
 * the history before the page is opened. The tests then find widgets by object name and drive
 * them. Because the page loads, searches and exports in the background, every check waits on the
 * model's busy flag or on a page signal such as lotChartShown, driversFound or exportEnded.
 */
#include "cli/Cli.h"
#include "core/data/DriverCatalogue.h"
#include "core/data/LotRecord.h"
#include "core/data/ModuleDirectory.h"
#include "core/history/HistoryLocation.h"
#include "core/history/HistoryRecords.h"
#include "core/history/LotHistory.h"
#include "gui/app/CPhysicsDevView.h"
#include "gui/app/PageRegistry.h"
#include "gui/history/LotHistoryView.h"
#include "gui/history/LotTableModel.h"
#include "gui/prog4w/KvProg_4Wire.h"
#include "gui/sim/ScenarioPrompts.h"
#include "support/SampleBlocks.h"
#include "support/gui/SessionFixture.h"

#include <QAction>
#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedBarSeries>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Every lot and driver time is an offset from this 09:00 start, so the expected hour buckets and
// end times below can be traced by adding seconds or days to it.
const QDateTime kDay(QDate(2026, 3, 6), QTime(9, 0, 0));

// Opens the history at DefaultHistoryPath under the given station name. Every call uses the same
// file, so several stations write into one database. On failure it logs the error and returns
// null, which callers check with QVERIFY.
std::unique_ptr<LotHistory> OpenHistory(const QString& station)
{
    HistoryLocation location;
    location.sqlitePath = DefaultHistoryPath();
    QString error;
    // The CallerThread mode keeps the history's work on the calling test thread.
    auto h = LotHistory::open(location, station, &error, nullptr, LotHistory::Threading::CallerThread);
    if (!h)
        qWarning("%s", qPrintable(error));
    return h;
}

// Builds a production lot from the command line. A test that needs a design lot changes the mode
// afterwards.
HistoryLot Lot(const QString& model, const QString& text, const QDateTime& started, const QString& config)
{
    HistoryLot lot;
    lot.source = HistorySource::Cli;
    lot.mode = HistoryMode::Production;
    lot.model = model;
    lot.lotText = text;
    lot.configJson = config;
    lot.started = started;
    return lot;
}

// The power id and both firmware versions are fixed, so only the UID, the result and the time
// vary. The table export later shows this firmware in its firmware column.
HistoryDriver Row(const QString& uid, HistoryResult result, const QDateTime& time)
{
    HistoryDriver d;
    d.uid = uid;
    d.powerId = 0x0105;
    d.firmwareBefore = QStringLiteral("2.1");
    d.firmwareAfter = QStringLiteral("2.1");
    d.result = result;
    d.time = time;
    return d;
}

// Two stations, three lots: line-1 ran A-100 (ended) and B-200 (still running), line-2 ran C-300.
// Driver ...0001 went through A-100 and again through C-300.
void FillHistory()
{
    // Both handles open the same file under different station names, which gives the station
    // column and filter two values. A failing QVERIFY in this void helper only returns from the
    // helper; the test is already marked failed.
    auto one = OpenHistory(QStringLiteral("line-1"));
    auto two = OpenHistory(QStringLiteral("line-2"));
    QVERIFY(one && two);
    QString error;
    // startLot yields the new lot's id. The driver rows below are attached to the lot through that
    // id.
    const qint64 a = one->startLot(Lot(QStringLiteral("KV-40W"), QStringLiteral("A-100"), kDay,
                                       QStringLiteral("{\"OutputCurrent\":700}")),
                                   &error)
                         .value();
    QVERIFY(
        one->recordDriver(a, Row(QStringLiteral("4B56000000000001"), HistoryResult::Pass, kDay.addSecs(60)), &error));
    QVERIFY(one->recordDriver(a, Row(QStringLiteral("4B56000000000002"), HistoryResult::Failure, kDay.addSecs(120)),
                              &error));
    // After these three rows, A-100 counts two passes (0001, and 0002 on its retry) and one
    // failure. It ran from kDay to kDay + 3600 s, so its rate is 2 / 1 h = 2.0 drivers per hour.
    QVERIFY(
        one->recordDriver(a, Row(QStringLiteral("4B56000000000002"), HistoryResult::Pass, kDay.addSecs(180)), &error));
    // The end reason is stored with the lot. B-200 below is never ended, so the table shows it as
    // running with 0.0 per hour.
    QVERIFY(one->endLot(a, kDay.addSecs(3600), QStringLiteral("Completed"), &error));
    const qint64 b = one->startLot(Lot(QStringLiteral("KV-60W"), QStringLiteral("B-200"), kDay.addSecs(7200),
                                       QStringLiteral("{\"OutputCurrent\":1050}")),
                                   &error)
                         .value();
    // A Duplicate result counts in neither passed nor failures. B-200 therefore shows 0 passed, 1
    // duplicate and 0 failures.
    QVERIFY(one->recordDriver(b, Row(QStringLiteral("4B56000000000003"), HistoryResult::Duplicate, kDay.addSecs(7300)),
                              &error));
    // C-300 starts at 08:00 on the following day, one hour before its end at kDay + 1 day. Its
    // single pass gives 1.0 per hour and makes the third hour bucket of the chart.
    const qint64 c = two->startLot(Lot(QStringLiteral("KV-40W"), QStringLiteral("C-300"),
                                       kDay.addDays(1).addSecs(-3600), QStringLiteral("{\"OutputCurrent\":500}")),
                                   &error)
                         .value();
    QVERIFY(two->recordDriver(
        c, Row(QStringLiteral("4B56000000000001"), HistoryResult::Pass, kDay.addDays(1).addSecs(-3500)), &error));
    QVERIFY(two->endLot(c, kDay.addDays(1), QStringLiteral("Completed"), &error));
}

// A design lot of `quantity` drivers run by velantis-cli on the simulator into the data root's history.
void RunCliDesignLot(const QString& root, int quantity)
{
    // The JSON holds 4-wire settings with a model name and a per-channel current of 500 mA. The
    // exported record later shows that current as 500mA.
    const QString config = root + QStringLiteral("/cli-lot.json");
    QFile file(config);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(R"({
	"CurveSel" : 0,
	"DimtoOFF" : 1,
	"DriverOffThreshold_x10mV" : 70,
	"DriverOnThreshold_x10mV" : 80,
	"MaxDimmerThreshold_x10mV" : 870,
	"MinDimmerThreshold_x10mV" : 120,
	"MinOutputPercent" : 10,
	"ModelName" : "KV-040W-4W",
	"OutputCurrent_x1mA[0]" : 500,
	"OutputCurrent_x1mA[1]" : 500,
	"PowerID" : 1
}
)");
    file.close();
    // The interrupt flag is never set, so the run ends on its own after the requested quantity.
    std::atomic<bool> interrupt{false};
    // The CLI's stdout and stderr go to temporary files that are closed unread. Only the exit
    // status is checked.
    FILE* out = std::tmpfile();
    FILE* err = std::tmpfile();
    // The CLI writes to the same DefaultHistoryPath the page reads, as station line-3. That is how
    // the export test recognises this lot in row 0.
    const int status = RunCli(
        {QStringLiteral("velantis-cli"), QStringLiteral("lot"), QStringLiteral("--config"), config,
         QStringLiteral("--quantity"), QString::number(quantity), QStringLiteral("--simulate"),
         QStringLiteral("--poll-ms"), QStringLiteral("20"), QStringLiteral("--data-dir"), root,
         QStringLiteral("--lot-history"), DefaultHistoryPath(), QStringLiteral("--station"), QStringLiteral("line-3")},
        CliIo{out, err, &interrupt, false});
    std::fclose(out);
    std::fclose(err);
    QCOMPARE(status, int(kCliOk));
}

// Lines of a record without the time the lot programming rows end with, and with the hardware column
// emptied (the history does not keep it).
QStringList AsExported(QStringList lines)
{
    // Removes the programming time, which differs between the record and its export, and the
    // hardware field. For example, "1,M,U,H,1.0,T" is cut after its last comma to "1,M,U,H,1.0,",
    // split into six fields, and has field 3 cleared, giving "1,M,U,,1.0,".
    for (QString& line : lines) {
        // Header and blank lines do not start with a digit and are left as they are. Lines that do
        // must hold at least four commas for fields[3] to exist.
        if (line.isEmpty() || !line.at(0).isDigit())
            continue;
        line = line.left(line.lastIndexOf(QLatin1Char(',')) + 1);
        QStringList fields = line.split(QLatin1Char(','));
        fields[3].clear();
        line = fields.join(QLatin1Char(','));
    }
    return lines;
}

// Reads the display text of one column row by row. It takes any model, so it works on the table
// view's sorting model as well as on LotTableModel.
QStringList Column(const QAbstractItemModel* model, int column)
{
    QStringList texts;
    for (int row = 0; row < model->rowCount(); ++row)
        texts << model->index(row, column).data().toString();
    return texts;
}

}  // namespace

// Each slot is one test with its own temporary folder and fixture, so no test sees another's
// history.
class TestLotHistory : public QObject {
    Q_OBJECT

    // Opens the page through the View menu and waits for its first lots.
    static LotHistoryView* openPage(SessionFixture& fx)
    {
        fx.frame->action(QStringLiteral("actionLotHistory"))->trigger();
        auto* page = fx.waitForPage<LotHistoryView>();
        if (!page)
            return nullptr;
        // The wait needs at least one row, so this helper only suits tests whose history already
        // holds lots. The empty-history test waits on its own conditions.
        WaitFor([page] { return page->history() && !page->lotModel()->busy() && page->lotModel()->rowCount() > 0; });
        return page;
    }

private Q_SLOTS:
    // The page must be reachable both from the device tree's history item and from the View menu
    // action, including after another page has been shown.
    void openedFromTheViewMenuAndTheDeviceTree()
    {
        QTemporaryDir dir;
        SessionFixture fx(dir.path());
        CPhysicsDevView* tree = fx.frame->deviceTree();
        QTreeWidgetItem* item = tree->historyItem();
        QVERIFY(item);
        QCOMPARE(item->text(0), QStringLiteral("Lot history"));
        // The history item must be the last top-level entry of the device tree.
        QCOMPARE(tree->tree()->indexOfTopLevelItem(item), tree->tree()->topLevelItemCount() - 1);
        // Emitting the tree's double-click signal directly takes the place of a real mouse
        // double-click on the item.
        Q_EMIT tree->tree()->itemDoubleClicked(item, 0);
        QVERIFY(fx.waitForPage<LotHistoryView>());
        QCOMPARE(fx.frame->currentPageId(), PageId::LotHistory);

        // Switching away first checks that the menu action brings the history page back, rather
        // than finding it already current.
        fx.frame->showPage(PageId::DaliGateway);
        QVERIFY(WaitFor([&] { return fx.frame->currentPageId() == PageId::DaliGateway; }));
        fx.frame->action(QStringLiteral("actionLotHistory"))->trigger();
        auto* page = fx.waitForPage<LotHistoryView>();
        QVERIFY(page);
        // An empty history is no error.
        QVERIFY(WaitFor([page] { return page->history() && !page->lotModel()->busy(); }));
        // With no lots the model is empty and not busy, and the status label carries no "cannot"
        // error text.
        QCOMPARE(page->lotModel()->rowCount(), 0);
        QVERIFY(
            !page->findChild<QLabel*>(QStringLiteral("historyStatusLabel"))->text().contains(QStringLiteral("cannot")));
    }

    void lotsAreCountedFilteredAndSorted()
    {
        QTemporaryDir dir;
        SessionFixture fx(dir.path(), [](SessionFixture&) { FillHistory(); });
        LotHistoryView* page = openPage(fx);
        QVERIFY(page);
        LotTableModel* model = page->lotModel();
        // Lots come newest start first: C-300 on the following morning, B-200 at kDay + 2 h, then
        // A-100 at kDay.
        QCOMPARE(Column(model, LotTableModel::LotText), (QStringList{"C-300", "B-200", "A-100"}));
        QCOMPARE(Column(model, LotTableModel::Station), (QStringList{"line-2", "line-1", "line-1"}));
        QCOMPARE(Column(model, LotTableModel::Source), (QStringList{"CLI", "CLI", "CLI"}));
        QCOMPARE(Column(model, LotTableModel::Passed), (QStringList{"1", "0", "2"}));
        QCOMPARE(Column(model, LotTableModel::Duplicates), (QStringList{"0", "1", "0"}));
        QCOMPARE(Column(model, LotTableModel::Failures), (QStringList{"0", "0", "1"}));
        // Ended shows "running" for the unended B-200 and the end timestamp for the others.
        QCOMPARE(Column(model, LotTableModel::Ended),
                 (QStringList{"2026-03-07 09:00:00", "running", "2026-03-06 10:00:00"}));
        QCOMPARE(Column(model, LotTableModel::PerHour), (QStringList{"1.0", "0.0", "2.0"}));

        // The table sorts what it holds: by passed drivers, most first.
        auto* view = page->findChild<QTableView*>(QStringLiteral("lotTableView"));
        // Sorting goes through the view's model, while LotTableModel keeps its own order; that is
        // why Column reads view->model() here. By passed count, A-100 (2), C-300 (1), B-200 (0).
        view->sortByColumn(LotTableModel::Passed, Qt::DescendingOrder);
        QCOMPARE(Column(view->model(), LotTableModel::LotText), (QStringList{"A-100", "C-300", "B-200"}));

        // The filters: station and model names come from the history.
        auto* station = page->findChild<QComboBox*>(QStringLiteral("stationComboBox"));
        auto* modelBox = page->findChild<QComboBox*>(QStringLiteral("modelComboBox"));
        // Each box holds three entries: index 0, which setting back later shows all lots, plus the
        // two station or model names found in the history.
        QVERIFY(WaitFor([&] { return station->count() == 3 && modelBox->count() == 3; }));
        // Filters only take effect on the apply button. The lambda then waits until the reload
        // finishes.
        const auto apply = [&] {
            QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("applyFilterPushButton")), Qt::LeftButton);
            return WaitFor([&] { return !model->busy(); });
        };
        station->setCurrentText(QStringLiteral("line-1"));
        QVERIFY(apply());
        QCOMPARE(Column(model, LotTableModel::LotText), (QStringList{"B-200", "A-100"}));
        // Filters combine. KV-40W on line-1 leaves only A-100, since C-300 is on line-2 and B-200
        // is KV-60W.
        modelBox->setCurrentText(QStringLiteral("KV-40W"));
        QVERIFY(apply());
        QCOMPARE(Column(model, LotTableModel::LotText), (QStringList{"A-100"}));
        station->setCurrentIndex(0);
        modelBox->setCurrentIndex(0);
        // "c-3" finds C-300, so the lot-text filter matches part of the text and ignores case.
        page->findChild<QLineEdit*>(QStringLiteral("lotTextLineEdit"))->setText(QStringLiteral("c-3"));
        QVERIFY(apply());
        QCOMPARE(Column(model, LotTableModel::LotText), (QStringList{"C-300"}));
        page->findChild<QLineEdit*>(QStringLiteral("lotTextLineEdit"))->clear();
        // The to-date keeps lots that started on kDay's day. C-300 starts the next morning and
        // drops out.
        page->findChild<QDateEdit*>(QStringLiteral("toDateEdit"))->setDate(QDate(2026, 3, 6));
        QVERIFY(apply());
        QCOMPARE(Column(model, LotTableModel::LotText), (QStringList{"B-200", "A-100"}));

        // A range that ends before it starts is refused with a message, and the table stays.
        page->findChild<QDateEdit*>(QStringLiteral("fromDateEdit"))->setDate(QDate(2026, 3, 7));
        QVERIFY(apply());
        QVERIFY(page->findChild<QLabel*>(QStringLiteral("historyStatusLabel"))
                    ->text()
                    .contains(QStringLiteral("is after the last day")));
        QCOMPARE(model->rowCount(), 2);
    }

    void chartsOfHoursByResultAndOfTimePerDriver()
    {
        QTemporaryDir dir;
        SessionFixture fx(dir.path(), [](SessionFixture&) { FillHistory(); });
        LotHistoryView* page = openPage(fx);
        QVERIFY(page);
        QChart* hours = page->hourChart()->chart();
        QVERIFY(WaitFor([&] { return !hours->series().isEmpty(); }));
        QCOMPARE(hours->title(), QStringLiteral("Drivers programmed per hour, 2026-02-05 to 2026-03-07"));
        auto* bars = qobject_cast<QStackedBarSeries*>(hours->series().first());
        QVERIFY(bars);
        // There are three stacked sets. With the data of FillHistory, set 0 is Pass, set 1 holds
        // B-200's duplicate and set 2 holds A-100's failure.
        QCOMPARE(bars->count(), 3);
        const auto values = [&](int set) {
            QList<qreal> v;
            for (int i = 0; i < bars->barSets()[set]->count(); ++i)
                v << bars->barSets()[set]->at(i);
            return v;
        };
        QCOMPARE(bars->barSets()[0]->label(), QStringLiteral("Pass"));
        // Pass at 09:00 counts two rows (09:01 and 09:03), 11:00 has only the duplicate at
        // 11:01:40, and the next morning's 08:00 has C-300's pass. The 10:00 hour, when A-100
        // ended, has no drivers and gets no category.
        QCOMPARE(values(0), (QList<qreal>{2, 0, 1}));  // 03-06 09:00, 11:00, 03-07 08:00
        QCOMPARE(values(1), (QList<qreal>{0, 1, 0}));
        QCOMPARE(values(2), (QList<qreal>{1, 0, 0}));
        auto* hourAxis = qobject_cast<QBarCategoryAxis*>(hours->axes(Qt::Horizontal).first());
        QCOMPARE(hourAxis->categories(), (QStringList{"03-06 09:00", "03-06 11:00", "03-07 08:00"}));

        QSignalSpy lotShown(page, &LotHistoryView::lotChartShown);
        // Row 2 is A-100 in the newest-first order. The per-driver chart is built in the
        // background and announced by lotChartShown.
        page->selectLotRow(2);  // A-100
        QVERIFY(lotShown.wait());
        QChart* perDriver = page->lotChart()->chart();
        QCOMPARE(perDriver->title(), QStringLiteral("Time per driver, lot A-100"));
        auto* line = qobject_cast<QLineSeries*>(perDriver->series().first());
        QVERIFY(line);
        // Each point is a driver's position and its seconds. Rows at kDay + 60, 120 and 180 s give
        // 60 s each, the first one measured from the lot's start at kDay.
        QCOMPARE(line->points(), (QList<QPointF>{{1, 60}, {2, 60}, {3, 60}}));

        // One day: the hours alone.
        page->findChild<QDateEdit*>(QStringLiteral("fromDateEdit"))->setDate(QDate(2026, 3, 7));
        QSignalSpy hourShown(page, &LotHistoryView::hourChartShown);
        // applyFilter is called directly here instead of clicking the button. hourChartShown marks
        // the redrawn chart.
        page->applyFilter();
        QVERIFY(hourShown.wait());
        hourAxis = qobject_cast<QBarCategoryAxis*>(hours->axes(Qt::Horizontal).first());
        QCOMPARE(hourAxis->categories(), (QStringList{"08:00"}));
    }

    void followsARunningLotWithoutReloading()
    {
        QTemporaryDir dir;
        SessionFixture fx(dir.path(), [](SessionFixture&) { FillHistory(); });
        LotHistoryView* page = openPage(fx);
        QVERIFY(page);
        LotTableModel* model = page->lotModel();
        QSignalSpy resets(model, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);

        // Another station adds drivers to the running lot and starts a new one.
        {
            // A second handle on the same database stands for another process writing while the
            // page is open.
            auto other = OpenHistory(QStringLiteral("line-1"));
            QVERIFY(other);
            QString error;
            // Row 1 is B-200, the only running lot, whose passed count is 0 before these writes.
            const qint64 running = model->lotAt(1)->id;
            QVERIFY(other->recordDriver(
                running, Row(QStringLiteral("4B56000000000009"), HistoryResult::Pass, kDay.addSecs(7400)), &error));
            QVERIFY(other->recordDriver(
                running, Row(QStringLiteral("4B5600000000000A"), HistoryResult::Pass, kDay.addSecs(7500)), &error));
            // D-400 starts after C-300, so in newest-first order it must land at row 0.
            QVERIFY(other->startLot(Lot(QStringLiteral("KV-60W"), QStringLiteral("D-400"), kDay.addDays(1).addSecs(60),
                                        QStringLiteral("{}")),
                                    &error));
        }
        // The page's timer asks on its own.
        QVERIFY(WaitFor([&] { return model->rowCount() == 4; }, 3 * LotHistoryView::kFollowIntervalMs + 5000));
        // B-200 moved from row 1 to row 2 with the insert. Its two new passes bring its count from
        // 0 to 2.
        QVERIFY(WaitFor([&] { return model->lotAt(2)->passed == 2; }, 3 * LotHistoryView::kFollowIntervalMs + 5000));
        QCOMPARE(Column(model, LotTableModel::LotText), (QStringList{"D-400", "C-300", "B-200", "A-100"}));
        // Following updates rows in place and inserts new ones, with no model reset. The single
        // insert starts at row 0; argument 1 of rowsInserted is the first inserted row.
        QCOMPARE(resets.count(), 0);
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(inserted.first().at(1).toInt(), 0);
    }

    void fetchesPagesAsTheTableScrolls()
    {
        QTemporaryDir dir;
        // Two full pages plus 50 lots need three fetches: the first page when the page opens, and
        // one for each of the two scrolls below.
        const int lots = 2 * LotTableModel::kPageSize + 50;
        SessionFixture fx(dir.path(), [lots](SessionFixture&) {
            auto h = OpenHistory(QStringLiteral("line-1"));
            QVERIFY(h);
            QString error;
            // Start times one minute apart make L-(lots-1) the newest, so it heads the list and
            // L-0 ends it.
            for (int i = 0; i < lots; ++i)
                QVERIFY(h->startLot(Lot(QStringLiteral("KV-40W"), QStringLiteral("L-%1").arg(i), kDay.addSecs(i * 60),
                                        QStringLiteral("{}")),
                                    &error));
        });
        LotHistoryView* page = openPage(fx);
        QVERIFY(page);
        LotTableModel* model = page->lotModel();
        QCOMPARE(model->rowCount(), LotTableModel::kPageSize);
        QCOMPARE(model->lotAt(0)->lotText, QStringLiteral("L-%1").arg(lots - 1));
        auto* view = page->findChild<QTableView*>(QStringLiteral("lotTableView"));
        // Scrolling to the bottom makes the view ask for more. After scroll n the row count must
        // exceed n - 1 full pages; the last fetch adds the remaining 50.
        for (int page = 2; page <= 3; ++page) {
            view->scrollToBottom();
            QVERIFY(
                WaitFor([&] { return !model->busy() && model->rowCount() > (page - 1) * LotTableModel::kPageSize; }));
        }
        QCOMPARE(model->rowCount(), lots);
        QCOMPARE(model->lotAt(lots - 1)->lotText, QStringLiteral("L-0"));
        // Once every lot is loaded, the model reports nothing left to fetch.
        QVERIFY(!model->canFetchMore({}));
    }

    void findsEveryRowOfADriverWithItsConfiguration()
    {
        QTemporaryDir dir;
        SessionFixture fx(dir.path(), [](SessionFixture&) { FillHistory(); });
        LotHistoryView* page = openPage(fx);
        QVERIFY(page);
        auto* uid = page->findChild<QLineEdit*>(QStringLiteral("uidLineEdit"));
        auto* table = page->findChild<QTableWidget*>(QStringLiteral("driverTableWidget"));
        auto* status = page->findChild<QLabel*>(QStringLiteral("historyStatusLabel"));
        QSignalSpy found(page, &LotHistoryView::driversFound);

        // "000001" is part of one UID, and that driver passed in both A-100 and C-300, so two rows
        // are found.
        uid->setText(QStringLiteral("000001"));
        QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("findUidPushButton")), Qt::LeftButton);
        QVERIFY(found.wait());
        // Rows come oldest first. Row 0 is A-100, and row 1 is C-300 from station line-2. Columns
        // 2, 3 and 6 hold the result, the station and the lot.
        QCOMPARE(table->rowCount(), 2);
        QCOMPARE(table->item(0, 6)->text(), QStringLiteral("A-100"));
        QCOMPARE(table->item(1, 3)->text(), QStringLiteral("line-2"));
        QCOMPARE(table->item(1, 2)->text(), QStringLiteral("Pass"));
        // The latest row is selected with the configuration it got.
        QCOMPARE(table->currentRow(), 1);
        auto* config = page->findChild<QPlainTextEdit*>(QStringLiteral("configPlainTextEdit"));
        // The lot stored compact JSON, but the box shows "\"OutputCurrent\": 500" with a space, so
        // the page reformats the configuration before showing it.
        QVERIFY(config->toPlainText().contains(QStringLiteral("\"OutputCurrent\": 500")));
        // Selecting another row switches the config box to that lot's configuration, 700 for
        // A-100.
        table->selectRow(0);
        QVERIFY(config->toPlainText().contains(QStringLiteral("\"OutputCurrent\": 700")));

        // A part matching nothing, then text that is no UID.
        uid->setText(QStringLiteral("ffff"));
        page->findDriver();
        QVERIFY(found.wait());
        QCOMPARE(table->rowCount(), 0);
        QVERIFY(status->text().contains(QStringLiteral("No driver's UID holds FFFF")));
        // "%" is not allowed in a UID, so the search is refused at once. The status is read
        // without waiting for driversFound.
        uid->setText(QStringLiteral("4B56%"));
        page->findDriver();
        QVERIFY(status->text().contains(QStringLiteral("is not one")));
    }

    void aReplacementOpensOnTheDesignPageAndTheChartSavesAsPng()
    {
        QTemporaryDir dir;
        // FreshDataRoot prepares the folder the catalogue is then loaded from.
        QVERIFY(FreshDataRoot(dir.path()));
        SessionFixture fx(dir.path(), [](SessionFixture& f) {
            DriverCatalogue catalogue;
            QVERIFY(LoadCatalogue(CatalogueFamily::FourWire, &catalogue, f.prompts));
            QVERIFY(!catalogue.empty());
            const DriverModel& model = catalogue.front();
            DriverParamBlock settings = sample::LotSettings4w();
            settings.PowerID = model.PowerID;
            // A current just above the model's minimum, compared again on the design page after
            // the replacement opens.
            const auto current = static_cast<uint16_t>(model.MinOutputCurrent + 10);
            settings.OutputCurrent = {current, current};
            auto h = OpenHistory(QStringLiteral("line-1"));
            QVERIFY(h);
            QString error;
            // The lot has an empty lot text and a configuration built by HistoryConfigJson from
            // the catalogue model and the settings. It is switched to design mode below.
            HistoryLot lot =
                Lot(model.ModelName, QString(), kDay, HistoryConfigJson(ProgrammerFamily::FourWire, model, settings));
            lot.mode = HistoryMode::Design;
            const qint64 id = h->startLot(lot, &error).value();
            QVERIFY(h->recordDriver(id, Row(QStringLiteral("4B56000000000077"), HistoryResult::Pass, kDay.addSecs(30)),
                                    &error));
        });
        LotHistoryView* page = openPage(fx);
        QVERIFY(page);

        // The chart as a PNG file, named through the save dialog.
        QVERIFY(WaitFor([&] { return !page->hourChart()->chart()->series().isEmpty(); }));
        const QString png = dir.filePath(QStringLiteral("hours.png"));
        // The queued file name answers the save dialog, so clicking the button writes there
        // without user input.
        fx.prompts.queueSaveFile(png);
        QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("saveChartPushButton")), Qt::LeftButton);
        QImage saved(png);
        QVERIFY(!saved.isNull());
        // The PNG has the chart view's size in device pixels, its widget size times
        // devicePixelRatio.
        QCOMPARE(saved.size(), page->hourChart()->size() * page->hourChart()->devicePixelRatio());

        QSignalSpy found(page, &LotHistoryView::driversFound);
        // "77" is part of the one driver's UID, so the search finds its design lot.
        page->findChild<QLineEdit*>(QStringLiteral("uidLineEdit"))->setText(QStringLiteral("77"));
        page->findDriver();
        QVERIFY(found.wait());
        auto* replace = page->findChild<QPushButton*>(QStringLiteral("programReplacementPushButton"));
        // For this design lot the replacement button is enabled and the configuration box is not
        // empty.
        QVERIFY(replace->isEnabled());
        QVERIFY(!page->findChild<QPlainTextEdit*>(QStringLiteral("configPlainTextEdit"))->toPlainText().isEmpty());
        QTest::mouseClick(replace, Qt::LeftButton);
        auto* design = fx.waitForPage<KvProg_4Wire>();
        QVERIFY(design);
        DriverCatalogue catalogue;
        QVERIFY(LoadCatalogue(CatalogueFamily::FourWire, &catalogue, fx.prompts));
        // The design page opens with the stored configuration loaded: the catalogue model's
        // PowerID and the current set in the fixture.
        QCOMPARE(design->editBlock().PowerID, catalogue.front().PowerID);
        QCOMPARE(design->editBlock().OutputCurrent[0], catalogue.front().MinOutputCurrent + 10);
        QVERIFY(fx.eventsContain(QStringLiteral("Configuration of driver 4B56000000000077 opened for a replacement")));
    }

    // A lot the command line ran on the simulator exports as its own lot record; the table exports
    // every lot it shows, oldest first, each with its kind of record; a file that cannot be written is a message.
    void exportsALotAndTheTableAsLotRecords()
    {
        QTemporaryDir dir;
        QVERIFY(FreshDataRoot(dir.path()));
        SessionFixture fx(dir.path(), [&dir](SessionFixture&) {
            FillHistory();
            RunCliDesignLot(dir.path(), 3);
        });
        LotHistoryView* page = openPage(fx);
        QVERIFY(page);
        // The command line's lot ran today, the others in March: show every day between.
        page->findChild<QDateEdit*>(QStringLiteral("fromDateEdit"))->setDate(QDate(2026, 3, 1));
        // The command-line lot is stamped with the real current time, so the to-date goes one day
        // past today.
        page->findChild<QDateEdit*>(QStringLiteral("toDateEdit"))->setDate(QDate::currentDate().addDays(1));
        page->applyFilter();
        // Four lots, three from FillHistory and the CLI lot, which is newest and so comes first as
        // line-3.
        QVERIFY(WaitFor([&] { return !page->lotModel()->busy() && page->lotModel()->rowCount() == 4; }));
        QCOMPARE(page->lotModel()->lotAt(0)->station, QStringLiteral("line-3"));

        QSignalSpy ended(page, &LotHistoryView::exportEnded);
        // No lot selected: nothing to ask for.
        QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("exportLotPushButton")), Qt::LeftButton);
        QCOMPARE(ended.count(), 1);
        QVERIFY(page->findChild<QLabel*>(QStringLiteral("historyStatusLabel"))
                    ->text()
                    .contains(QStringLiteral("Select a lot")));

        page->selectLotRow(0);
        const QString lotFile = dir.filePath(QStringLiteral("lot.csv"));
        fx.prompts.queueSaveFile(lotFile);
        QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("exportLotPushButton")), Qt::LeftButton);
        QVERIFY(ended.wait());
        QCOMPARE(ended.last().at(0).toBool(), true);
        // The record the command line wrote, but for the hardware version the history does not keep.
        const QStringList record =
            CsvLines(LotRecordPath(LotRecorder::Programming, QStringLiteral("KV-040W-4W"),
                                   LocalTime::fromDateTime(page->lotModel()->lotAt(0)->started)));
        // A header and one line per driver: 1 + 3.
        QCOMPARE(record.size(), 4);
        const QStringList exported = CsvLines(lotFile);
        QCOMPARE(exported.size(), 4);
        QCOMPARE(exported.first(), LotProgrammingHeader());
        // Apart from the programming time and the hardware field, which AsExported removes, the
        // export equals the CLI's own record.
        QCOMPARE(AsExported(exported), AsExported(record));
        // The line holds the index, model and UID, an empty hardware field, firmware 1.0 and the
        // 500 mA current from the config.
        QVERIFY(exported[1].startsWith(QStringLiteral("1,KV-040W-4W,4B56434C01000001,,1.0,500mA,")));

        // The table: the production lots of March (their configuration is no configuration file: no
        // settings), then the command line's lot.
        const QString tableFile = dir.filePath(QStringLiteral("table.csv"));
        fx.prompts.queueSaveFile(tableFile);
        QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("exportTablePushButton")), Qt::LeftButton);
        QVERIFY(ended.wait());
        QCOMPARE(ended.last().at(0).toBool(), true);
        const QStringList table = CsvLines(tableFile);
        // Lots are exported oldest first, each with its own header: A-100 (1 + 3), B-200 (1 + 1),
        // C-300 (1 + 1), then the CLI lot (1 + 3).
        QCOMPARE(table.size(), 4 + 2 + 2 + 4);
        QCOMPARE(table[0], ProductionHeader());
        QCOMPARE(table[1], QStringLiteral("Fri Mar 6 2026,09:01:00,4B56000000000001,KV-40W,2.1,,,,,,,,,Pass"));
        // A Failure result is written as "Error" in a production record.
        QCOMPARE(table[2], QStringLiteral("Fri Mar 6 2026,09:02:00,4B56000000000002,KV-40W,2.1,,,,,,,,,Error"));
        QCOMPARE(table[4], ProductionHeader());
        QCOMPARE(table[5],
                 QStringLiteral("Fri Mar 6 2026,11:01:40,4B56000000000003,KV-60W,2.1,,,,,,,,,Warning, Duplicate UID"));
        QCOMPARE(table[6], ProductionHeader());
        QCOMPARE(table.mid(8), exported);
        for (const QString& line : table)
            QCOMPARE(line.count(QLatin1Char(',')), line.endsWith(QStringLiteral("Duplicate UID")) ? 14 : 13);

        // A folder that is not there: a message, and no file.
        const QString nowhere = dir.filePath(QStringLiteral("missing/lot.csv"));
        fx.prompts.queueSaveFile(nowhere);
        // exportLot is called directly. The lot selected earlier is still the one exported.
        page->exportLot();
        QVERIFY(ended.wait());
        QCOMPARE(ended.last().at(0).toBool(), false);
        // A failed write reports false through exportEnded, shows a message naming the path and
        // leaves no file.
        QVERIFY(fx.prompts.lastMessage().contains(QStringLiteral("could not be written to ") + nowhere));
        QVERIFY(!QFile::exists(nowhere));
        // Cancelled: nothing happens.
        const qsizetype before = ended.count();
        // A null answer means the dialog was cancelled. exportEnded still fires once,
        // synchronously and with false.
        fx.prompts.queueSaveFile(std::nullopt);
        page->exportTable();
        QCOMPARE(ended.count(), before + 1);
        QCOMPARE(ended.last().at(0).toBool(), false);
    }

    // The tour of the page (res/scenarios/lot-history.txt): a production lot's record imported,
    // the lots and charts, a driver found, the lot exported; what it saved holds the table and the titles.
    void shippedScenarioImportsALotAndShowsIt()
    {
        QTemporaryDir dir;
        QVERIFY(FreshDataRoot(dir.path()));
        ScenarioPrompts prompts;
        // The ScenarioPrompts object is installed as the frame's prompts from the setup callback,
        // so the scenario's dialogs are answered by its script.
        SessionFixture fx(dir.path(), [&prompts](SessionFixture& f) { f.framePrompts = &prompts; });
        QTemporaryDir out;
        QString error;
        const std::unique_ptr<ScenarioRunner> runner =
            ShippedScenario(fx, QStringLiteral("lot-history.txt"), out.path(), &prompts, &error);
        QVERIFY2(runner, qPrintable(error));
        // A fixed window size, because the screenshots are compared with the frame's size at the
        // end.
        fx.frame->resize(1280, 720);
        fx.frame->show();
        runner->start();
        QTRY_VERIFY_WITH_TIMEOUT(runner->isFinished(), 200000);
        QVERIFY2(runner->exitCode() == 0, qPrintable(runner->message()));
        // Reads a text file the scenario saved under scenario-out. A missing file gives an empty
        // list, so the checks below fail with that content.
        const auto lines = [&out](const QString& name) {
            QFile f(out.filePath(QStringLiteral("scenario-out/") + name));
            return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))
                                               : QStringList();
        };
        const QStringList lots = lines(QStringLiteral("lot-history/lots.txt"));
        const QString station = LotHistory::DefaultStationName();
        // The table of lots and the chart titles, as save-texts wrote them.
        const QString tab = QStringLiteral("\t");
        // save-texts writes a line naming the widget, its class, "on" and the station, followed by
        // tab-prefixed table rows. The two lines after it are the header and the imported lot.
        const qsizetype table = lots.indexOf(QStringLiteral("lotTableView\tQTableView\ton\t") + station);
        QVERIFY2(table >= 0, qPrintable(lots.join(QLatin1Char('\n'))));
        // The imported lot's start and end are the same moment, so its rate is shown as 0.0 rather
        // than computed over zero hours.
        QCOMPARE(lots.mid(table + 1, 2),
                 (QStringList{tab
                                  + QStringList{"# Station", "Page / CLI", "Model", "Lot", "Started", "Ended", "Pass",
                                                "Duplicate", "Failure", "Drivers / hour"}
                                        .join(tab),
                              tab
                                  + QStringList{"* " + station, "Import", "KV-040W-4W", "LINE-A-0412",
                                                "2026-03-07 08:01:02", "2026-03-07 08:01:02", "3", "0", "0", "0.0"}
                                        .join(tab)}));
        QVERIFY(lots.contains(
            QStringLiteral("hourChartView\tQChartView\ton\tDrivers programmed per hour, 2026-02-05 to 2026-03-07")));
        QVERIFY(lots.contains(QStringLiteral("lotChartView\tQChartView\ton\tTime per driver, lot LINE-A-0412")));
        // The status reports the import from the scenario's output folder: three rows from one
        // file, all three new.
        QVERIFY(lots.contains(QStringLiteral("historyStatusLabel\tQLabel\ton\tLot records of ")
                              + QDir(out.path()).absoluteFilePath(QStringLiteral("scenario-out/lot-history"))
                              + QStringLiteral(": 3 rows in 1 file, 3 new")));

        // The driver found: its row, and the word that its imported lot holds no configuration.
        const QStringList find = lines(QStringLiteral("lot-history/find.txt"));
        QVERIFY(find.contains(tab
                              + QStringList{"* 2026-03-07 08:01:02", "4B56534D00000001", "Pass", station, "production",
                                            "KV-040W-4W", "LINE-A-0412", "0x0000", "1.0"}
                                    .join(tab)));
        // A production lot imported from a record has no configuration, and the config box says so
        // instead of showing JSON.
        QVERIFY(find.contains(QStringLiteral(
            "configPlainTextEdit\tQPlainTextEdit\ton\tThe lot of this row (production) holds no configuration.")));

        // The lot exported as a production record.
        const QStringList exported = CsvLines(out.filePath(QStringLiteral("scenario-out/lot-history-LINE-A-0412.csv")));
        QCOMPARE(exported.size(), 4);
        QCOMPARE(exported.first(), ProductionHeader());
        // The three imported drivers export as production rows that differ only in the last digit
        // of their UID.
        for (int i = 1; i <= 3; ++i)
            QCOMPARE(exported[i],
                     QStringLiteral("Sat Mar 7 2026,08:01:02,4B56534D0000000%1,KV-040W-4W,1.0,,,,,,,,,Pass").arg(i));

        // The pictures the documentation shows, of the whole window.
        for (const char* name : {"lot-history.png", "lot-history-find.png"}) {
            const QImage picture(out.filePath(QStringLiteral("scenario-out/lot-history/") + QLatin1String(name)));
            // Both screenshots cover the whole window in device pixels.
            QCOMPARE(picture.size(), fx.frame->size() * fx.frame->devicePixelRatio());
        }
    }

    void anUnreachableHistoryIsAMessageOnThePage()
    {
        QTemporaryDir dir;
        // A plain file sits where the history's folder would have to be, so the database cannot be
        // created.
        const QString blocker = dir.filePath(QStringLiteral("not-a-folder"));
        SessionFixture fx(dir.path(), [&blocker](SessionFixture& f) {
            // A history in a folder that is a file cannot be made.
            QFile file(blocker);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The setting points the page's history path into that file.
            f.settings.setLotHistory(blocker + QStringLiteral("/lots.sqlite"));
        });
        fx.frame->action(QStringLiteral("actionLotHistory"))->trigger();
        auto* page = fx.waitForPage<LotHistoryView>();
        QVERIFY(page);
        QSignalSpy opened(page, &LotHistoryView::historyOpened);
        auto* status = page->findChild<QLabel*>(QStringLiteral("historyStatusLabel"));
        // Opening fails with a status message. The page then has no history, an empty model and
        // nothing to fetch.
        QVERIFY(WaitFor([&] { return status->text().contains(QStringLiteral("cannot be opened")); }));
        QVERIFY(!page->history());
        QCOMPARE(page->lotModel()->rowCount(), 0);
        QVERIFY(!page->lotModel()->canFetchMore({}));
        // Searching says why nothing is found.
        page->findChild<QLineEdit*>(QStringLiteral("uidLineEdit"))->setText(QStringLiteral("4B56"));
        // A search without a history reports that the history is not open instead of finding
        // nothing.
        page->findDriver();
        QVERIFY(status->text().contains(QStringLiteral("not open")));
    }
};

// QTEST_MAIN builds the application object the widgets need, and the moc include supplies the
// meta-object for the slots.
QTEST_MAIN(TestLotHistory)
#include "tst_lothistory.moc"
