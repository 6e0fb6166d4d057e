#pragma once

#include "core/history/LotHistory.h"

#include <QAbstractTableModel>

#include <memory>
#include <vector>

// The lots of the history page: a page of lots at a time, newest first,
// fetched as the view scrolls (canFetchMore / fetchMore), and brought up to
// date by follow(), which asks only for lots newer than the oldest one still
// running. Every query is posted to the history's own thread; the answers
// come back on this model's thread.
class LotTableModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Station, Source, Model, LotText, Started, Ended, Passed, Duplicates, Failures, PerHour, ColumnCount };
    static constexpr int kPageSize = 200;

    explicit LotTableModel(QObject* parent = nullptr);

    // No history: the model stays empty.
    void setHistory(std::shared_ptr<LotHistory> history);
    // Starts over with another filter (its paging fields are the model's own).
    void setFilter(const HistoryLotFilter& filter);
    // Asks for lots started since the last answer and for the counts of lots still running.
    void follow();

    // The filter of the lots shown.
    const HistoryLotFilter& filter() const { return m_filter; }
    const HistoryLotRow* lotAt(int row) const;
    const std::vector<HistoryLotRow>& lots() const { return m_rows; }
    bool busy() const { return m_fetching || m_following; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

Q_SIGNALS:
    // A query failed: the history was lost or cannot be read.
    void failed(const QString& error);
    // An answer arrived (a page, or the lots followed).
    void answered();

private:
    using Answer = std::pair<std::optional<std::vector<HistoryLotRow>>, QString>;
    void merge(std::vector<HistoryLotRow> rows);

    std::shared_ptr<LotHistory> m_history;
    HistoryLotFilter m_filter;
    std::vector<HistoryLotRow> m_rows;
    quint64 m_generation = 0;  // answers to an older filter are dropped
    bool m_more = false;
    bool m_fetching = false;
    bool m_following = false;
};
