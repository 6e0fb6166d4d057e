#pragma once

#include "core/app/Worker.h"
#include "core/history/LotHistory.h"

#include <QPair>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

struct AppContext;
class LotTableModel;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSortFilterProxyModel;
class QTabWidget;
class QTableView;
class QTableWidget;
class QTimer;
class QChartView;

// The lot history page: the lots of the history in a table filtered by date,
// station, model and text, kept up to date while a lot runs; and a driver's
// rows found by its UID with the configuration each lot gave it. The page
// opens the history of the settings on a worker and asks every query on the
// history's own thread, so the window never waits for the database.
class LotHistoryView final : public QWidget {
    Q_OBJECT
public:
    explicit LotHistoryView(AppContext& context, QWidget* parent = nullptr);
    ~LotHistoryView() override;

    // How often the table asks for lots started or counted since (ms).
    static constexpr int kFollowIntervalMs = 2000;

    LotTableModel* lotModel() const { return m_model; }
    QChartView* hourChart() const { return m_hourChart; }
    QChartView* lotChart() const { return m_lotChart; }
    // Selects the lot shown in row `row` of the table as it is sorted.
    void selectLotRow(int row);
    // The history, once open (nullptr before, or when it cannot be reached).
    LotHistory* history() const { return m_history.get(); }
    // Filters as set on the page.
    HistoryLotFilter filter() const;

public Q_SLOTS:
    void applyFilter();
    void findDriver();
    // Opens the configuration the selected driver row got on the design page of its family.
    void programReplacement();
    // Saves the chart of drivers per hour as a PNG file chosen through the prompts.
    void saveChart();
    // Write every lot the table's filter matches, or the selected lot, as a lot record (CSV)
    // to a file chosen through the prompts.
    void exportTable();
    void exportLot();
    // Reads the lot record files (CSV) below a folder chosen through the prompts into the history.
    void importRecords();

Q_SIGNALS:
    // The history was opened (or failed to open: see the status line).
    void historyOpened(bool ok);
    // The driver search answered.
    void driversFound();
    // A chart was drawn again from the history's answer.
    void hourChartShown();
    void lotChartShown();
    // An export ended: written, or not (cancelled, nothing to write, or failed: see the status line).
    void exportEnded(bool written);
    // An import of lot records ended (see the status line).
    void importEnded(bool ok);

private:
    void openHistory();
    void showStatus(const QString& text, bool error);
    void fillNames();
    void showMatches(const std::vector<HistoryDriverMatch>& matches);
    void showSelectedMatch();
    void refreshHourChart();
    void showLotChart();
    const HistoryLotRow* selectedLot() const;
    void exportLots(const QString& defaultName,
                    std::function<std::optional<std::vector<HistoryLotRow>>(LotHistory&, QString*)> lots);

    AppContext& m_ctx;
    Worker m_worker{this};
    std::shared_ptr<LotHistory> m_history;

    QLabel* m_status = nullptr;
    QDateEdit* m_from = nullptr;
    QDateEdit* m_to = nullptr;
    QComboBox* m_station = nullptr;
    QComboBox* m_modelName = nullptr;
    QLineEdit* m_text = nullptr;
    QPushButton* m_apply = nullptr;
    QTabWidget* m_tabs = nullptr;
    LotTableModel* m_model = nullptr;
    QSortFilterProxyModel* m_sorted = nullptr;
    QTableView* m_table = nullptr;
    QTimer* m_followTimer = nullptr;

    QChartView* m_hourChart = nullptr;
    QChartView* m_lotChart = nullptr;
    qint64 m_chartLot = 0;  // the lot whose time per driver is drawn

    QLineEdit* m_uid = nullptr;
    QPushButton* m_find = nullptr;
    QPushButton* m_replace = nullptr;
    QPushButton* m_saveChart = nullptr;
    QPushButton* m_exportTable = nullptr;
    QPushButton* m_exportLot = nullptr;
    QPushButton* m_import = nullptr;
    QTableWidget* m_drivers = nullptr;
    QPlainTextEdit* m_config = nullptr;
    std::vector<HistoryDriverMatch> m_matches;
    int m_lotsTold = -1;                     // the count of lots the status line told last
    QPair<QString, bool> m_toldAfterAnswer;  // a message (and whether it is an error) for the table's next answer
};
