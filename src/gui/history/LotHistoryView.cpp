/*
 * Shows the lot history as a page with two tabs: a sortable table of lots above a per-hour bar
 * chart and a per-driver time chart, and a search for drivers by a part of their UID. The
 * constructor builds the widgets and then opens the history on m_worker. Once m_history is set,
 * every later query is posted to it as two lambdas: one reads from the LotHistory, the other puts
 * the answer into the page. The filter row drives the table model, the two name lists and the hour
 * chart together. A timer calls the model's follow, and the model's answered signal keeps the
 * status line up to date. Export and import disable their buttons until the answer comes and emit
 * a signal at each end.
 */
#include "gui/history/LotHistoryView.h"

#include "core/app/AppSettings.h"
#include "core/app/Clock.h"
#include "core/app/EventLog.h"
#include "core/app/Prompts.h"
#include "core/data/ModuleDirectory.h"
#include "core/data/TextCodec.h"
#include "core/history/HistoryExport.h"
#include "core/history/HistoryImport.h"
#include "core/history/HistoryLocation.h"
#include "gui/app/AppContext.h"
#include "gui/app/PageHost.h"
#include "gui/app/PageRegistry.h"
#include "gui/app/WindowLotHistory.h"
#include "gui/history/LotTableModel.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateEdit>
#include <QGraphicsLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QStackedBarSeries>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>

namespace {
// First item of the station box. filter() treats index 0 as no station chosen, so this text is
// never passed on as a station name.
const QString kAllStations = QStringLiteral("All stations");
// First item of the model box, with the same rule as kAllStations: index 0 means no model filter.
const QString kAllModels = QStringLiteral("All models");
// The most driver rows findDriver asks for. An answer of this size is told as "the first 1000
// rows", since more may exist.
constexpr int kMaxMatches = 1000;

// Date edit with a calendar popup that shows dates year first, as the status and file names also
// do.
QDateEdit* MakeDateEdit(const QString& name, const QDate& date, QWidget* parent)
{
    auto* edit = new QDateEdit(date, parent);
    edit->setObjectName(name);
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    return edit;
}
// An axis of counts: ticks on whole numbers only (at most about `ticks` of them), so that a
// small range never shows the same label twice.
void WholeNumberTicks(QValueAxis* axis, int from, int to, int ticks)
{
    // step is the range divided by ticks, rounded up, and at least 1. It needs to > from; both
    // callers ensure this. For 0..9 with 5 ticks: step = (9+4)/5 = 2. For 0..3: step = (3+4)/5 =
    // 1, so the ticks are 0, 1, 2, 3.
    const int step = std::max(1, (to - from + ticks - 1) / ticks);
    // The end is rounded up to a whole number of steps, so the last tick lies on the axis end and
    // the top value is never cut: for 0..9 with step 2, end = 0 + (9+1)/2*2 = 10.
    const int end = from + (to - from + step - 1) / step * step;
    axis->setRange(from, end);
    axis->setTickType(QValueAxis::TicksDynamic);
    // Anchoring at from puts ticks on from, from+step and so on. With from 1 and step 2, the
    // driver axis ticks 1, 3, 5 rather than 0, 2, 4.
    axis->setTickAnchor(from);
    axis->setTickInterval(step);
    axis->setLabelFormat(QStringLiteral("%d"));
}
}  // namespace

LotHistoryView::LotHistoryView(AppContext& context, QWidget* parent) : QWidget(parent), m_ctx(context)
{
    setObjectName(QStringLiteral("lotHistoryView"));
    // The context's clock gives today when there is one; without it the system date is used.
    const QDate today = m_ctx.clock ? m_ctx.clock->now().toDateTime().date() : QDate::currentDate();

    m_status = new QLabel(QStringLiteral("Opening the lot history..."), this);
    m_status->setObjectName(QStringLiteral("historyStatusLabel"));
    // One line, cut when it is longer than the page (the whole text in the tip): a wrapping label
    // would make the page ask for its preferred height, and a page taller than the window scrolls.
    m_status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);

    // The default range is the last 30 days up to today. The hour chart and the first fetch both
    // use it.
    m_from = MakeDateEdit(QStringLiteral("fromDateEdit"), today.addDays(-30), this);
    m_to = MakeDateEdit(QStringLiteral("toDateEdit"), today, this);
    m_station = new QComboBox(this);
    m_station->setObjectName(QStringLiteral("stationComboBox"));
    // Index 0 of both boxes stays the "all" entry. fillNames rebuilds everything after it.
    m_station->addItem(kAllStations);
    m_modelName = new QComboBox(this);
    m_modelName->setObjectName(QStringLiteral("modelComboBox"));
    m_modelName->addItem(kAllModels);
    m_text = new QLineEdit(this);
    m_text->setObjectName(QStringLiteral("lotTextLineEdit"));
    m_text->setPlaceholderText(QStringLiteral("Lot text"));
    m_apply = new QPushButton(QStringLiteral("Show"), this);
    m_apply->setObjectName(QStringLiteral("applyFilterPushButton"));

    auto* filters = new QHBoxLayout;
    filters->addWidget(new QLabel(QStringLiteral("From"), this));
    filters->addWidget(m_from);
    filters->addWidget(new QLabel(QStringLiteral("to"), this));
    filters->addWidget(m_to);
    filters->addWidget(m_station);
    filters->addWidget(m_modelName);
    filters->addWidget(m_text, 1);
    filters->addWidget(m_apply);
    // What the page does with the lots: a second row, so the filters keep their room.
    auto* actions = new QHBoxLayout;
    m_saveChart = new QPushButton(QStringLiteral("Save chart..."), this);
    m_saveChart->setObjectName(QStringLiteral("saveChartPushButton"));
    actions->addWidget(m_saveChart);
    m_exportTable = new QPushButton(QStringLiteral("Export table..."), this);
    m_exportTable->setObjectName(QStringLiteral("exportTablePushButton"));
    m_exportTable->setToolTip(QStringLiteral("Every lot of the table as a lot record (CSV)"));
    actions->addWidget(m_exportTable);
    m_exportLot = new QPushButton(QStringLiteral("Export lot..."), this);
    m_exportLot->setObjectName(QStringLiteral("exportLotPushButton"));
    m_exportLot->setToolTip(QStringLiteral("The lot selected in the table as a lot record (CSV)"));
    actions->addWidget(m_exportLot);
    m_import = new QPushButton(QStringLiteral("Import records..."), this);
    m_import->setObjectName(QStringLiteral("importRecordsPushButton"));
    m_import->setToolTip(QStringLiteral("Lot record files (CSV) of a folder into the history, each row once"));
    actions->addWidget(m_import);
    actions->addStretch(1);

    m_model = new LotTableModel(this);
    // The table shows the model through this proxy so it can be sorted. A row the table selects
    // must be mapped back with mapToSource before the model is asked about it (see selectedLot).
    m_sorted = new QSortFilterProxyModel(this);
    m_sorted->setSourceModel(m_model);
    // Sorting compares the model's Qt::EditRole values, not the displayed text.
    m_sorted->setSortRole(Qt::EditRole);
    m_table = new QTableView(this);
    m_table->setObjectName(QStringLiteral("lotTableView"));
    m_table->setModel(m_sorted);
    m_table->setSortingEnabled(true);
    // With column -1 the proxy keeps the model's own order until a header is clicked.
    m_table->sortByColumn(-1, Qt::AscendingOrder);  // as fetched: newest first
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // One lot at a time: selectedLot and showLotChart take only the first selected row.
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->setVisible(false);
    m_table->horizontalHeader()->setStretchLastSection(true);

    // Finding a driver.
    auto* driverTab = new QWidget(this);
    m_uid = new QLineEdit(driverTab);
    m_uid->setObjectName(QStringLiteral("uidLineEdit"));
    m_uid->setPlaceholderText(QStringLiteral("UID or a part of it"));
    m_find = new QPushButton(QStringLiteral("Find"), driverTab);
    m_find->setObjectName(QStringLiteral("findUidPushButton"));
    // Nine columns, one for each cell that showMatches builds. A column added here needs a cell
    // there and a header label below, in the same order.
    m_drivers = new QTableWidget(0, 9, driverTab);
    m_drivers->setObjectName(QStringLiteral("driverTableWidget"));
    m_drivers->setHorizontalHeaderLabels({QStringLiteral("Time"), QStringLiteral("UID"), QStringLiteral("Result"),
                                          QStringLiteral("Station"), QStringLiteral("Mode"), QStringLiteral("Model"),
                                          QStringLiteral("Lot"), QStringLiteral("PowerID"),
                                          QStringLiteral("Firmware")});
    m_drivers->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_drivers->setSelectionMode(QAbstractItemView::SingleSelection);
    m_drivers->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_drivers->verticalHeader()->setVisible(false);
    m_drivers->horizontalHeader()->setStretchLastSection(true);
    m_config = new QPlainTextEdit(driverTab);
    m_config->setObjectName(QStringLiteral("configPlainTextEdit"));
    m_config->setReadOnly(true);
    m_config->setPlaceholderText(QStringLiteral("The configuration the selected row's lot wrote"));
    m_replace = new QPushButton(QStringLiteral("Program a replacement like this driver"), driverTab);
    m_replace->setObjectName(QStringLiteral("programReplacementPushButton"));
    // showSelectedMatch enables it only while the current row has a match behind it.
    m_replace->setEnabled(false);
    auto* findRow = new QHBoxLayout;
    findRow->addWidget(new QLabel(QStringLiteral("UID"), driverTab));
    findRow->addWidget(m_uid, 1);
    findRow->addWidget(m_find);
    findRow->addWidget(m_replace);
    auto* split = new QSplitter(Qt::Vertical, driverTab);
    split->addWidget(m_drivers);
    split->addWidget(m_config);
    auto* driverColumn = new QVBoxLayout(driverTab);
    driverColumn->addLayout(findRow);
    driverColumn->addWidget(split, 1);

    // Charts: the range's drivers per hour, and the selected lot's time per driver.
    const auto makeChart = [this](const QString& name, const QString& title) {
        auto* chart = new QChart;
        chart->setTitle(title);
        // Little room at 1280x720: the legend beside the plot, thin margins, so the axes keep their labels.
        chart->legend()->setAlignment(Qt::AlignRight);
        chart->setMargins(QMargins(2, 2, 2, 2));
        chart->layout()->setContentsMargins(0, 0, 0, 0);
        chart->setBackgroundRoundness(0);
        auto* view = new QChartView(chart, this);
        view->setObjectName(name);
        view->setRenderHint(QPainter::Antialiasing);
        // Keeps both charts usable when the splitter is dragged towards the table.
        view->setMinimumHeight(120);
        return view;
    };
    m_hourChart = makeChart(QStringLiteral("hourChartView"), QStringLiteral("Drivers programmed per hour"));
    m_lotChart = makeChart(QStringLiteral("lotChartView"), QStringLiteral("Time per driver: select a lot"));
    auto* lotsSplit = new QSplitter(Qt::Vertical, this);
    lotsSplit->setObjectName(QStringLiteral("lotsSplitter"));
    lotsSplit->addWidget(m_table);
    auto* chartRow = new QSplitter(Qt::Horizontal, lotsSplit);
    chartRow->addWidget(m_hourChart);
    chartRow->addWidget(m_lotChart);
    lotsSplit->addWidget(chartRow);
    // The charts get as much room as the lots: at 1280x720 both stay readable; the splitter moves.
    lotsSplit->setStretchFactor(0, 1);
    lotsSplit->setStretchFactor(1, 1);
    // Equal starting sizes. The splitter scales them to the room it has, so the table and the
    // charts start even.
    lotsSplit->setSizes({1000, 1000});

    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("historyTabWidget"));
    // Made after its pages, the tab widget sits at the end of the focus chain; Tab reaches its
    // tab bar where the bar sits, and the widget itself would send Tab back there from the end.
    m_tabs->setFocusPolicy(Qt::NoFocus);
    m_tabs->addTab(lotsSplit, QStringLiteral("Lots"));
    m_tabs->addTab(driverTab, QStringLiteral("Find a driver"));

    auto* column = new QVBoxLayout(this);
    column->addWidget(m_status);
    column->addLayout(filters);
    column->addLayout(actions);
    column->addWidget(m_tabs, 1);

    // Started only in openHistory, once the model has a history. Each timeout calls the model's
    // follow.
    m_followTimer = new QTimer(this);
    m_followTimer->setObjectName(QStringLiteral("followTimer"));
    m_followTimer->setInterval(kFollowIntervalMs);
    connect(m_followTimer, &QTimer::timeout, m_model, &LotTableModel::follow);

    connect(m_apply, &QPushButton::clicked, this, &LotHistoryView::applyFilter);
    // Enter in the lot text applies the filter, as Show does.
    connect(m_text, &QLineEdit::returnPressed, this, &LotHistoryView::applyFilter);
    connect(m_find, &QPushButton::clicked, this, &LotHistoryView::findDriver);
    connect(m_replace, &QPushButton::clicked, this, &LotHistoryView::programReplacement);
    connect(m_saveChart, &QPushButton::clicked, this, &LotHistoryView::saveChart);
    connect(m_exportTable, &QPushButton::clicked, this, &LotHistoryView::exportTable);
    connect(m_exportLot, &QPushButton::clicked, this, &LotHistoryView::exportLot);
    connect(m_import, &QPushButton::clicked, this, &LotHistoryView::importRecords);
    connect(m_uid, &QLineEdit::returnPressed, this, &LotHistoryView::findDriver);
    // Also fires when showMatches selects the latest row, so that row's configuration is shown at
    // once.
    connect(m_drivers, &QTableWidget::itemSelectionChanged, this, &LotHistoryView::showSelectedMatch);
    // Connected after setModel, because setModel gives the table a new selection model; a
    // connection made earlier would watch the replaced one.
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this, &LotHistoryView::showLotChart);
    // Any failed model query shows its message as an error.
    connect(m_model, &LotTableModel::failed, this, [this](const QString& error) { showStatus(error, true); });
    connect(m_model, &LotTableModel::answered, this, [this] {
        // Following a running lot answers every 2 s: the count is told when it changes, so a search's
        // or an export's message stays until then.
        if (!m_toldAfterAnswer.first.isEmpty()) {
            // A message about what the table now shows (an import) is told once the table shows it.
            showStatus(m_toldAfterAnswer.first, m_toldAfterAnswer.second);
            m_toldAfterAnswer = {};
            // Marking this count as told stops the next follow answer from replacing the import
            // message at once.
            m_lotsTold = m_model->rowCount();
            return;
        }
        // m_lotsTold holds the count last told. applyFilter sets it to -1, so the next answer
        // always tells the count, even when it is unchanged. Nothing is told without an open
        // history.
        if (m_history && m_model->rowCount() != m_lotsTold) {
            m_lotsTold = m_model->rowCount();
            showStatus(QStringLiteral("Lot history %1: %2")
                           .arg(m_history->location().display(),
                                m_model->rowCount() == 1 ? QStringLiteral("1 lot shown")
                                                         : QStringLiteral("%1 lots shown").arg(m_model->rowCount())),
                       false);
        }
    });

    // Called last: its answer fills the name boxes, the chart and the model, which must all exist
    // and be connected by then.
    openHistory();
}

LotHistoryView::~LotHistoryView()
{
    // The timer is stopped first so that no more follow calls start. The worker is then asked to
    // stop and joined, so its opening task has ended before the page goes.
    m_followTimer->stop();
    m_worker.requestStop();
    m_worker.join();
}

void LotHistoryView::showStatus(const QString& text, bool error)
{
    // The tip repeats the text because the label ignores its width and may cut it. An empty style
    // sheet restores the normal look after an error.
    m_status->setText(text);
    m_status->setToolTip(text);
    m_status->setStyleSheet(error ? QStringLiteral("color: #c00000; font-weight: bold") : QString());
}

void LotHistoryView::openHistory()
{
    QString error;
    const std::optional<HistoryLocation> location =
        ParseHistoryLocation(m_ctx.lotHistory ? m_ctx.lotHistory->locationText()
                             : m_ctx.settings ? m_ctx.settings->lotHistory()
                                              : QString(),
                             &error);
    // A location that cannot be parsed fails at once, before any thread starts, and
    // historyOpened(false) is emitted.
    if (!location) {
        showStatus(QStringLiteral("The lot history cannot be opened: %1").arg(error), true);
        Q_EMIT historyOpened(false);
        return;
    }
    struct Opened {
        std::shared_ptr<LotHistory> history;
        QString error;
    };
    // LotHistory::open runs in m_worker's task on a copy of the location. The second lambda takes
    // the Opened result and updates the page. run returns false when no thread could start.
    const bool started = m_worker.run(
        [location = *location](TaskControl&) {
            Opened o;
            o.history = LotHistory::open(location, LotHistory::DefaultStationName(), &o.error);
            return o;
        },
        [this](const Opened& o) {
            if (!o.history) {
                showStatus(QStringLiteral("The lot history cannot be opened: %1").arg(o.error), true);
                Q_EMIT historyOpened(false);
                return;
            }
            // m_history is set first: fillNames dereferences it, and refreshHourChart does nothing
            // without it.
            m_history = o.history;
            showStatus(QStringLiteral("Lot history %1").arg(m_history->location().display()), false);
            fillNames();
            refreshHourChart();
            // The filter reaches the model before the history, so the model already holds the
            // page's filter when it gets the history.
            m_model->setFilter(filter());
            m_model->setHistory(m_history);
            // Following starts only now, with a history to follow.
            m_followTimer->start();
            Q_EMIT historyOpened(true);
        });
    if (!started)
        showStatus(QStringLiteral("The lot history cannot be opened: no thread could be started"), true);
}

void LotHistoryView::fillNames()
{
    using Names = std::pair<QStringList, QStringList>;
    // Reads both name lists in one posted task. A list that fails to read becomes empty, which
    // leaves only the "all" entry in its box.
    m_history->post(
        this,
        [](LotHistory& h) {
            QString error;
            return Names{h.stationNames(&error).value_or(QStringList()), h.modelNames(&error).value_or(QStringList())};
        },
        [this](const Names& names) {
            const auto refill = [](QComboBox* box, const QString& all, const QStringList& items) {
                const QString current = box->currentText();
                box->clear();
                box->addItem(all);
                box->addItems(items);
                // findText gives -1 when the old choice is gone, and max turns that into 0, the
                // "all" entry. A name that is still listed stays chosen across a refill.
                box->setCurrentIndex(std::max(0, box->findText(current)));
            };
            refill(m_station, kAllStations, names.first);
            refill(m_modelName, kAllModels, names.second);
        });
}

HistoryLotFilter LotHistoryView::filter() const
{
    // Index 0 of either box leaves the station or model unset. The text is trimmed, so blanks
    // alone give an empty text.
    HistoryLotFilter f;
    f.from = m_from->date();
    f.to = m_to->date();
    if (m_station->currentIndex() > 0)
        f.station = m_station->currentText();
    if (m_modelName->currentIndex() > 0)
        f.model = m_modelName->currentText();
    f.text = m_text->text().trimmed();
    return f;
}

void LotHistoryView::applyFilter()
{
    // Checked before the history: a reversed range is reported even when no history is open, and
    // the model keeps its old filter. Without a history, a valid range changes nothing.
    if (m_from->date() > m_to->date()) {
        showStatus(QStringLiteral("The first day %1 is after the last day %2.")
                       .arg(m_from->date().toString(Qt::ISODate), m_to->date().toString(Qt::ISODate)),
                   true);
        return;
    }
    if (!m_history)
        return;
    // No row count is ever -1, so the answer to this filter always tells its count.
    m_lotsTold = -1;
    // The model, the name lists and the hour chart all take the new range. The chart reads the
    // date edits directly.
    m_model->setFilter(filter());
    fillNames();
    refreshHourChart();
}

void LotHistoryView::findDriver()
{
    const QString part = m_uid->text().trimmed();
    // Accepts 1 to 16 hex digits in either case. The part is sent as typed; it is upper-cased only
    // in the messages. An empty field fails here.
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{1,16}$"));
    if (!hex.match(part).hasMatch()) {
        showStatus(QStringLiteral("A UID is up to 16 hex digits (0-9, A-F): \"%1\" is not one.").arg(part), true);
        return;
    }
    if (!m_history) {
        showStatus(QStringLiteral("The lot history is not open: no driver can be found."), true);
        return;
    }
    using Answer = std::pair<std::optional<std::vector<HistoryDriverMatch>>, QString>;
    // Re-enabled in the answer on both the error path and the success path, so only one search
    // runs from this button at a time.
    m_find->setEnabled(false);
    m_history->post(
        this,
        [part](LotHistory& h) {
            Answer a;
            // Asks for at most kMaxMatches rows. An empty optional means the read failed, with the
            // reason in second.
            a.first = h.findDrivers(part, kMaxMatches, &a.second);
            return a;
        },
        [this, part](const Answer& a) {
            m_find->setEnabled(true);
            if (!a.first) {
                showStatus(a.second, true);
            } else {
                showMatches(*a.first);
                // The message follows the size: 0 gives "No driver's UID holds", kMaxMatches or
                // more gives "The first 1000 rows", 1 gives the singular, and any other size its
                // count. For example, "a3f" with 12 rows gives "12 rows of drivers whose UID holds
                // A3F."
                showStatus(a.first->empty() ? QStringLiteral("No driver's UID holds %1.").arg(part.toUpper())
                           : static_cast<int>(a.first->size()) >= kMaxMatches
                               ? QStringLiteral("The first %1 rows of drivers whose UID holds %2.")
                                     .arg(kMaxMatches)
                                     .arg(part.toUpper())
                           : a.first->size() == 1
                               ? QStringLiteral("1 row of a driver whose UID holds %1.").arg(part.toUpper())
                               : QStringLiteral("%1 rows of drivers whose UID holds %2.")
                                     .arg(a.first->size())
                                     .arg(part.toUpper()),
                           false);
            }
            // Emitted after an error too, once the answer has been handled.
            Q_EMIT driversFound();
        });
}

void LotHistoryView::showMatches(const std::vector<HistoryDriverMatch>& matches)
{
    // m_matches keeps the rows in table order, and the driver table is not sortable, so a table
    // row number indexes it directly in showSelectedMatch and programReplacement.
    m_matches = matches;
    m_config->clear();
    // Setting 0 first drops the old items before the new row count is set.
    m_drivers->setRowCount(0);
    m_drivers->setRowCount(static_cast<int>(matches.size()));
    for (int row = 0; row < static_cast<int>(matches.size()); ++row) {
        const HistoryEntry& e = matches[static_cast<size_t>(row)].entry;
        const QStringList cells = {
            e.driver.time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
            e.driver.uid,
            HistoryResultName(e.driver.result),
            e.station,
            e.mode,
            e.model,
            e.lotText,
            QStringLiteral("0x") + QStringLiteral("%1").arg(e.driver.powerId, 4, 16, QLatin1Char('0')).toUpper(),
            e.driver.firmwareBefore == e.driver.firmwareAfter
                ? e.driver.firmwareAfter
                : e.driver.firmwareBefore + QStringLiteral(" -> ") + e.driver.firmwareAfter};
        for (int c = 0; c < cells.size(); ++c)
            m_drivers->setItem(row, c, new QTableWidgetItem(cells[c]));
    }
    m_drivers->resizeColumnsToContents();
    // m_uid's parent is the driver tab, so a search always brings the "Find a driver" tab forward.
    m_tabs->setCurrentWidget(m_uid->parentWidget());
    if (!matches.empty())
        m_drivers->selectRow(static_cast<int>(matches.size()) - 1);  // the latest row
}

void LotHistoryView::showSelectedMatch()
{
    const int row = m_drivers->currentRow();
    // currentRow is -1 with no row. The button follows whether the row has a match, so
    // programReplacement never sees a stale row.
    m_replace->setEnabled(row >= 0 && row < static_cast<int>(m_matches.size()));
    if (row < 0 || row >= static_cast<int>(m_matches.size())) {
        m_config->clear();
        return;
    }
    const QString& json = m_matches[static_cast<size_t>(row)].configJson;
    // A row whose lot kept no configuration gets a note naming its mode instead of an empty box.
    if (json.trimmed().isEmpty()) {
        m_config->setPlainText(QStringLiteral("The lot of this row (%1) holds no configuration.")
                                   .arg(m_matches[static_cast<size_t>(row)].entry.mode));
        return;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8());
    // Text that does not parse as JSON is shown as stored; parsed text is re-indented for reading.
    m_config->setPlainText(doc.isNull() ? json : QString::fromUtf8(doc.toJson(QJsonDocument::Indented)));
}

// The row is a view (proxy) row. Selecting it reaches showLotChart through the selection model
// connection.
void LotHistoryView::selectLotRow(int row) { m_table->selectRow(row); }

void LotHistoryView::refreshHourChart()
{
    if (!m_history)
        return;
    using Answer = std::pair<std::optional<std::vector<HistoryHour>>, QString>;
    // The dates are taken now, so the title and the labels describe the range that was asked for,
    // even if the edits change before the answer.
    const QDate from = m_from->date();
    const QDate to = m_to->date();
    m_history->post(
        this,
        [from, to](LotHistory& h) {
            Answer a;
            a.first = h.driversByHour(from, to, &a.second);
            return a;
        },
        [this, from, to](const Answer& a) {
            if (!a.first) {
                showStatus(a.second, true);
                return;
            }
            QChart* chart = m_hourChart->chart();
            chart->removeAllSeries();
            // removeAxis hands the axis back to us: delete it, or every refresh leaks one.
            for (QAbstractAxis* axis : chart->axes()) {
                chart->removeAxis(axis);
                delete axis;
            }
            chart->setTitle(QStringLiteral("Drivers programmed per hour, %1 to %2")
                                .arg(from.toString(Qt::ISODate), to.toString(Qt::ISODate)));
            auto* passed = new QBarSet(QStringLiteral("Pass"));
            auto* duplicates = new QBarSet(QStringLiteral("Duplicate"));
            auto* failures = new QBarSet(QStringLiteral("Failure"));
            passed->setColor(QColor(0x2e, 0x9d, 0x48));
            duplicates->setColor(QColor(0xe0, 0xa0, 0x20));
            failures->setColor(QColor(0xc8, 0x30, 0x30));
            QStringList hours;
            int most = 0;
            // Hours without drivers are left out: a range of weeks keeps the hours that were worked.
            const bool oneDay = from == to;
            for (const HistoryHour& h : *a.first) {
                *passed << h.passed;
                *duplicates << h.duplicates;
                *failures << h.failures;
                hours << h.hour.toString(oneDay ? QStringLiteral("HH:00") : QStringLiteral("MM-dd HH:00"));
                // most is the tallest stack, that is the passes, duplicates and failures of one
                // hour added together.
                most = std::max(most, h.passed + h.duplicates + h.failures);
            }
            auto* series = new QStackedBarSeries;
            series->append(passed);
            series->append(duplicates);
            series->append(failures);
            chart->addSeries(series);
            auto* x = new QBarCategoryAxis;
            x->append(hours);
            // More than 8 hour labels are slanted so they do not overlap.
            x->setLabelsAngle(hours.size() > 8 ? -60 : 0);
            auto* y = new QValueAxis;
            // max(1, most) keeps a 0..1 axis when no hour has drivers. Stacks of 4 and 9 give most
            // 9, step 2 and an axis of 0..10.
            WholeNumberTicks(y, 0, std::max(1, most), 5);
            y->setTitleText(QStringLiteral("drivers"));
            chart->addAxis(x, Qt::AlignBottom);
            chart->addAxis(y, Qt::AlignLeft);
            series->attachAxis(x);
            series->attachAxis(y);
            Q_EMIT hourChartShown();
        });
}

const HistoryLotRow* LotHistoryView::selectedLot() const
{
    const QModelIndexList rows = m_table->selectionModel()->selectedRows();
    // The selected row is a proxy row, so it is mapped to the model's row before lotAt; without
    // the mapping, a sorted table would give another lot. Returns null when nothing is selected.
    return rows.isEmpty() ? nullptr : m_model->lotAt(m_sorted->mapToSource(rows.first()).row());
}

void LotHistoryView::showLotChart()
{
    const HistoryLotRow* lot = selectedLot();
    // An emptied selection leaves the chart showing the last lot.
    if (!lot || !m_history)
        return;
    // m_chartLot records the latest lot asked for. Answers for any other id are dropped, so quick
    // changes of selection end on the last lot.
    m_chartLot = lot->id;
    const QString title =
        lot->lotText.isEmpty()
            ? QStringLiteral("%1 at %2").arg(lot->model, lot->started.toString(QStringLiteral("yyyy-MM-dd HH:mm")))
            : lot->lotText;
    using Answer = std::pair<std::optional<std::vector<HistoryDriver>>, QString>;
    // id and started are copied now, so the answer does not depend on the table row staying the
    // same.
    const qint64 id = lot->id;
    const QDateTime started = lot->started;
    m_history->post(
        this,
        [id](LotHistory& h) {
            Answer a;
            a.first = h.lotDrivers(id, &a.second);
            return a;
        },
        [this, id, title, started](const Answer& a) {
            if (id != m_chartLot)
                return;  // another lot was selected since
            if (!a.first) {
                showStatus(a.second, true);
                return;
            }
            QChart* chart = m_lotChart->chart();
            chart->removeAllSeries();
            // removeAxis hands the axis back to us: delete it, or every refresh leaks one.
            for (QAbstractAxis* axis : chart->axes()) {
                chart->removeAxis(axis);
                delete axis;
            }
            chart->setTitle(QStringLiteral("Time per driver, lot %1").arg(title));
            // Each driver's time since the one before it (the first: since the lot started).
            auto* series = new QLineSeries;
            series->setName(QStringLiteral("seconds per driver"));
            QDateTime previous = started;
            double most = 1.0;
            int n = 0;
            for (const HistoryDriver& d : *a.first) {
                // Gaps run from the lot start, then from driver to driver. A start of 10:00:00
                // with drivers at 10:00:30 and 10:01:00 gives points (1, 30) and (2, 30). An
                // invalid start gives the first point 0, and a negative gap is clamped to 0.
                const double seconds = previous.isValid() ? std::max<qint64>(0, previous.secsTo(d.time)) : 0.0;
                series->append(++n, seconds);
                most = std::max(most, seconds);
                previous = d.time;
            }
            chart->addSeries(series);
            auto* x = new QValueAxis;
            // max(2, n) keeps the axis at least 1..2 when the lot has zero drivers or one.
            WholeNumberTicks(x, 1, std::max(2, n), 8);
            x->setTitleText(QStringLiteral("driver"));
            auto* y = new QValueAxis;
            // most starts at 1.0, so a lot with only zero gaps still gets a 0..1.1 range. The
            // extra 10% keeps the top point off the edge, and applyNiceNumbers rounds the ends.
            y->setRange(0, most * 1.1);
            y->applyNiceNumbers();
            y->setTitleText(QStringLiteral("s"));
            chart->addAxis(x, Qt::AlignBottom);
            chart->addAxis(y, Qt::AlignLeft);
            series->attachAxis(x);
            series->attachAxis(y);
            Q_EMIT lotChartShown();
        });
}

void LotHistoryView::programReplacement()
{
    const int row = m_drivers->currentRow();
    // The same guard as showSelectedMatch: only a row with a match can be programmed.
    if (row < 0 || row >= static_cast<int>(m_matches.size()))
        return;
    const HistoryDriverMatch& match = m_matches[static_cast<size_t>(row)];
    const QString& mode = match.entry.mode;
    // The ThreeWire and Firmware3w modes go to the 3-wire page; every other accepted mode goes to
    // the 4-wire page.
    const bool threeWire = mode == HistoryMode::ThreeWire || mode == HistoryMode::Firmware3w;
    // Programming and Firmware lots, and rows with an empty configuration, are refused with an
    // error that points to the design page.
    if (match.configJson.trimmed().isEmpty() || mode == HistoryMode::Programming || mode == HistoryMode::Firmware) {
        showStatus(QStringLiteral("The history holds no configuration for this row (%1 lot): open the driver's "
                                  "configuration file on the design page instead.")
                       .arg(mode),
                   true);
        return;
    }
    // The page is replaced by the design page: everything needed is taken first.
    AppContext& ctx = m_ctx;
    // The configuration is converted with ToGbk into the bytes that takeConfigurationFile
    // receives.
    const QByteArray bytes = ToGbk(match.configJson);
    const QString uid = match.entry.driver.uid;
    const int pageId = threeWire ? PageId::KvProg3Wire : PageId::KvProg4Wire;
    // Without a host there is no page to show, so nothing happens.
    if (!ctx.host)
        return;
    ctx.host->showPage(pageId);
    auto* taker = dynamic_cast<ConfigurationTaker*>(ctx.host->currentPage());
    // showPage may leave the current page in place (the message names work that is running), and
    // the page shown must be able to take a configuration.
    if (!taker || ctx.host->currentPageId() != pageId) {
        ctx.prompts->message(QStringLiteral("The design page cannot be shown while the page's work runs; try again "
                                            "when it has ended."),
                             QString(), MsgIcon::Warning);
        return;
    }
    // An event is logged only when the page took the file and the context has an event log.
    if (taker->takeConfigurationFile(bytes) && ctx.eventLog)
        ctx.eventLog->logEvent(QStringLiteral("Configuration of driver %1 opened for a replacement").arg(uid));
}

void LotHistoryView::saveChart()
{
    FileDialogSpec dialog;
    dialog.title = QStringLiteral("Save the chart");
    // The default name takes its dates from the edits as they stand now.
    dialog.defaultName = QStringLiteral("drivers-per-hour %1 %2.png")
                             .arg(m_from->date().toString(Qt::ISODate), m_to->date().toString(Qt::ISODate));
    dialog.defaultExtension = QStringLiteral("png");
    dialog.filters = {FileFilter{QStringLiteral("PNG picture(*.png)"), QStringLiteral("*.png")}};
    const std::optional<QString> path = m_ctx.prompts->saveFile(dialog);
    if (!path)
        return;
    // grab captures only the per-hour chart view, at its current size on screen.
    if (!m_hourChart->grab().save(*path, "PNG"))
        m_ctx.prompts->message(QStringLiteral("The chart could not be saved as %1.").arg(*path), QString(),
                               MsgIcon::Error);
}

void LotHistoryView::exportTable()
{
    // The model's filter, not the edits, so the file holds what the table shows, even if the edits
    // were changed without Show.
    const HistoryLotFilter shown = m_model->filter();
    exportLots(
        QStringLiteral("lot-history %1 %2.csv").arg(shown.from.toString(Qt::ISODate), shown.to.toString(Qt::ISODate)),
        [shown](LotHistory& h, QString* error) { return AllLots(h, shown, error); });
}

void LotHistoryView::exportLot()
{
    const HistoryLotRow* lot = selectedLot();
    if (!lot) {
        showStatus(QStringLiteral("Select a lot in the table to export it."), true);
        Q_EMIT exportEnded(false);
        return;
    }
    // Falls back to the model name when the lot has no text. SanitizeFileName then cleans the
    // whole default name.
    const QString name = lot->lotText.isEmpty() ? lot->model : lot->lotText;
    exportLots(
        SanitizeFileName(
            QStringLiteral("lot %1 %2.csv").arg(name, lot->started.toString(QStringLiteral("yyyy-MM-dd HH_mm_ss")))),
        [row = *lot](LotHistory&, QString*) { return std::optional(std::vector<HistoryLotRow>{row}); });
}

void LotHistoryView::exportLots(const QString& defaultName,
                                std::function<std::optional<std::vector<HistoryLotRow>>(LotHistory&, QString*)> lots)
{
    if (!m_history) {
        showStatus(QStringLiteral("The lot history is not open: nothing can be exported."), true);
        Q_EMIT exportEnded(false);
        return;
    }
    FileDialogSpec dialog;
    dialog.title = QStringLiteral("Export as a lot record");
    dialog.defaultName = defaultName;
    dialog.defaultExtension = QStringLiteral("csv");
    dialog.filters = {FileFilter{QStringLiteral("Lot record(*.csv)"), QStringLiteral("*.csv")}};
    const std::optional<QString> path = m_ctx.prompts->saveFile(dialog);
    if (!path) {
        Q_EMIT exportEnded(false);
        return;
    }
    using Answer = std::pair<std::optional<HistoryExportReport>, QString>;
    // Both export buttons stay disabled until the answer re-enables them, whether it succeeded or
    // failed.
    m_exportTable->setEnabled(false);
    m_exportLot->setEnabled(false);
    showStatus(QStringLiteral("Exporting to %1...").arg(*path), false);
    // The rows are read and the file written on the history's thread: a long history never holds the window.
    m_history->post(
        this,
        [lots = std::move(lots), target = *path](LotHistory& h) {
            Answer a;
            // A failed lot read leaves first empty with its error in second, so no file is written
            // and the error path below reports it.
            if (const auto rows = lots(h, &a.second))
                a.first = ExportLotRecords(h, *rows, target, &a.second);
            return a;
        },
        [this, target = *path](const Answer& a) {
            m_exportTable->setEnabled(true);
            m_exportLot->setEnabled(true);
            if (!a.first) {
                showStatus(a.second, true);
                m_ctx.prompts->message(a.second, QString(), MsgIcon::Error);
                Q_EMIT exportEnded(false);
                return;
            }
            // For example, "120 driver rows of 3 lots written to" followed by the path.
            showStatus(QStringLiteral("%1 driver rows of %2 lots written to %3")
                           .arg(a.first->rows)
                           .arg(a.first->lots)
                           .arg(target),
                       false);
            Q_EMIT exportEnded(true);
        });
}

void LotHistoryView::importRecords()
{
    if (!m_history) {
        showStatus(QStringLiteral("The lot history is not open: nothing can be imported."), true);
        Q_EMIT importEnded(false);
        return;
    }
    // The folder browser starts in ModuleDirectory(). A cancel ends the import with
    // importEnded(false).
    const std::optional<QString> folder =
        m_ctx.prompts->browseFolder(QStringLiteral("The folder of the lot records to import"), ModuleDirectory());
    if (!folder) {
        Q_EMIT importEnded(false);
        return;
    }
    using Answer = std::pair<std::optional<HistoryImportReport>, QString>;
    m_import->setEnabled(false);
    showStatus(QStringLiteral("Importing the lot records of %1...").arg(*folder), false);
    m_history->post(
        this,
        [folder = *folder](LotHistory& h) {
            Answer a;
            a.first = ImportLotRecords(h, folder, &a.second);
            return a;
        },
        [this, folder = *folder](const Answer& a) {
            m_import->setEnabled(true);
            if (!a.first) {
                showStatus(a.second, true);
                Q_EMIT importEnded(false);
                return;
            }
            const HistoryImportReport& r = *a.first;
            // Pairs a number with its singular or plural: count(1, "row", "rows") gives "1 row",
            // count(5, "file", "files") gives "5 files".
            const auto count = [](int n, const char* one, const char* many) {
                return QStringLiteral("%1 %2").arg(n).arg(QString::fromLatin1(n == 1 ? one : many));
            };
            QString text = QStringLiteral("Lot records of %1: %2 in %3, %4 new")
                               .arg(folder, count(r.rows, "row", "rows"), count(r.files, "file", "files"))
                               .arg(r.added);
            if (!r.skipped.isEmpty())
                text += QStringLiteral("; not read: ") + r.skipped.join(QStringLiteral("; "));
            // The table, the names and the chart show the lots just added.
            m_toldAfterAnswer = {text, !r.skipped.isEmpty()};
            // Setting the same filter again makes the model fetch again, which brings the imported
            // lots in.
            m_model->setFilter(m_model->filter());
            fillNames();
            refreshHourChart();
            Q_EMIT importEnded(true);
        });
}
