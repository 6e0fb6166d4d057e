// The lot history page over a history of 100,000 drivers (SQLite, 2,000 lots of 50
// drivers over three months), as the window uses it: the history on its own thread,
// the page's table model (LotTableModel) in a table view on the window's thread.
//   first_rows_ms     the model given the history until the first page of lots is in
//   next_page_ms      the view scrolled to the bottom until the next page of lots is in
//   follow_ms         one round of following running lots (the page's 2 s timer)
//   export_table_ms   every lot written as a lot record file (100,000 rows)
//   window_stall_ms   the longest the window's event loop went without a turn while
//                     all of the above ran (a 1 ms timer's longest gap)
// Each time is the median of a few runs. Prints one line per figure.

#include "core/history/HistoryExport.h"
#include "core/history/LotHistory.h"
#include "gui/history/LotTableModel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int kLots = 2000;
constexpr int kPerLot = 50;  // 100,000 drivers
constexpr int kRuns = 5;
const QDate kFirstDay(2026, 9, 1);

std::vector<ImportedLot> SampleLots()
{
    std::vector<ImportedLot> lots(kLots);
    const qint64 span = qint64(91) * 24 * 3600;
    for (int l = 0; l < kLots; ++l) {
        ImportedLot& lot = lots[static_cast<size_t>(l)];
        lot.key = QStringLiteral("page-bench#%1").arg(l);
        lot.lot.source = HistorySource::Page;
        lot.lot.mode = HistoryMode::Production;
        lot.lot.model = l % 3 == 0 ? QStringLiteral("KV-60W") : QStringLiteral("KV-40W");
        lot.lot.lotText = QStringLiteral("LOT-%1").arg(l);
        lot.lot.configJson = QStringLiteral("{}");
        lot.lot.quantity = kPerLot;
        lot.finalState = QStringLiteral("Completed");
        for (int i = 0; i < kPerLot; ++i) {
            const qint64 n = qint64(l) * kPerLot + i;
            ImportedDriver d;
            d.key = QStringLiteral("page-bench-row-%1").arg(n);
            d.driver.uid = QStringLiteral("%1").arg(0x4B56000000000000LL + n, 16, 16, QLatin1Char('0')).toUpper();
            d.driver.powerId = 1;
            d.driver.firmwareBefore = d.driver.firmwareAfter = QStringLiteral("2.3");
            d.driver.result = i % 25 == 0 ? HistoryResult::Failure : HistoryResult::Pass;
            d.driver.time = QDateTime(kFirstDay, QTime(8, 0)).addSecs(span * n / (qint64(kLots) * kPerLot));
            if (i == 0)
                lot.lot.started = d.driver.time;
            lot.drivers.push_back(std::move(d));
        }
        lot.ended = lot.drivers.back().driver.time;
    }
    return lots;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Lets the event loop run until done() holds; false after a minute.
bool Until(const std::function<bool()>& done)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > 60000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

double Ms(const QElapsedTimer& t) { return static_cast<double>(t.nsecsElapsed()) / 1e6; }

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    QTemporaryDir dir;
    QString error;
    HistoryLocation file;
    file.sqlitePath = dir.filePath(QStringLiteral("lot-history.sqlite"));
    {
        auto filler =
            LotHistory::open(file, QStringLiteral("bench"), &error, nullptr, LotHistory::Threading::CallerThread);
        if (!filler || !filler->importLots(SampleLots(), &error)) {
            std::fprintf(stderr, "bench_historypage: %s\n", qPrintable(error));
            return 1;
        }
    }
    std::shared_ptr<LotHistory> history = LotHistory::open(file, QStringLiteral("bench"), &error);
    if (!history) {
        std::fprintf(stderr, "bench_historypage: %s\n", qPrintable(error));
        return 1;
    }

    // The window's heartbeat: the longest gap between turns of its event loop.
    QElapsedTimer beat;
    qint64 longestGapNs = 0;
    QTimer heartbeat;
    heartbeat.setInterval(1);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        longestGapNs = std::max(longestGapNs, beat.nsecsElapsed());
        beat.restart();
    });
    beat.start();
    heartbeat.start();

    HistoryLotFilter all;
    all.from = kFirstDay.addDays(-1);
    all.to = kFirstDay.addDays(100);

    std::vector<double> first;
    std::vector<double> next;
    std::vector<double> follow;
    for (int run = 0; run < kRuns; ++run) {
        LotTableModel model;
        QTableView view;
        view.resize(1000, 400);
        view.setModel(&model);
        view.show();
        model.setFilter(all);
        QElapsedTimer t;
        t.start();
        model.setHistory(history);
        if (!Until([&] { return !model.busy() && model.rowCount() > 0; }))
            return 1;
        first.push_back(Ms(t));
        // Scrolling down page after page.
        for (int page = 1; page < 6; ++page) {
            const int had = model.rowCount();
            t.restart();
            view.scrollToBottom();
            if (!Until([&] { return !model.busy() && model.rowCount() > had; }))
                return 1;
            next.push_back(Ms(t));
        }
        t.restart();
        model.follow();
        if (!Until([&] { return !model.busy(); }))
            return 1;
        follow.push_back(Ms(t));
    }

    std::vector<double> exports;
    const QString target = dir.filePath(QStringLiteral("export.csv"));
    for (int run = 0; run < 3; ++run) {
        bool done = false;
        QObject context;
        QElapsedTimer t;
        t.start();
        history->post(
            &context,
            [&](LotHistory& h) {
                QString why;
                const auto lots = AllLots(h, all, &why);
                return lots ? ExportLotRecords(h, *lots, target, &why) : std::nullopt;
            },
            [&](const std::optional<HistoryExportReport>& report) {
                done = true;
                if (!report || report->rows != kLots * kPerLot)
                    std::fprintf(stderr, "bench_historypage: the export wrote %d rows\n", report ? report->rows : -1);
            });
        if (!Until([&] { return done; }))
            return 1;
        exports.push_back(Ms(t));
    }
    heartbeat.stop();

    std::printf("first_rows_ms=%.1f\n", Median(first));
    std::printf("next_page_ms=%.1f (worst %.1f)\n", Median(next), *std::max_element(next.begin(), next.end()));
    std::printf("follow_ms=%.1f\n", Median(follow));
    std::printf("export_table_ms=%.0f\n", Median(exports));
    std::printf("window_stall_ms=%.1f\n", static_cast<double>(longestGapNs) / 1e6);
    benchmark::Shutdown();
    return 0;
}
