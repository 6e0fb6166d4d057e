/*
 * Fills the history page's lot table one page at a time and keeps it current. setFilter clears the
 * rows, bumps a generation counter and asks for the first page. fetchMore then asks for lots below
 * the last row's id, while follow asks for lots after the newest shown or the oldest still
 * running, and merge updates or prepends them. Each query is a lambda posted to the history whose
 * callback returns early when the generation no longer matches, so a filter change drops replies
 * still in flight. m_fetching and m_following allow one query of each kind at a time, and follow
 * also waits while a page fetch is pending.
 */
#include "gui/history/LotTableModel.h"

#include <algorithm>

namespace {
// Zero-padded with the largest unit first, so this text sorts in time order when EditRole strings
// are compared.
const QString kTime = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// Enum values not listed fall out of the switch and read as "Page", the same as
// HistorySource::Page.
QString SourceText(HistorySource source)
{
    switch (source) {
    case HistorySource::Cli:
        return QStringLiteral("CLI");
    case HistorySource::Import:
        return QStringLiteral("Import");
    case HistorySource::Page:
        break;
    }
    return QStringLiteral("Page");
}
}  // namespace

LotTableModel::LotTableModel(QObject* parent) : QAbstractTableModel(parent) {}

// Setting a history restarts the current filter, so rows read before are dropped; with a null
// history setFilter leaves m_more false and the table empty.
void LotTableModel::setHistory(std::shared_ptr<LotHistory> history)
{
    m_history = std::move(history);
    setFilter(m_filter);
}

void LotTableModel::setFilter(const HistoryLotFilter& filter)
{
    beginResetModel();
    m_filter = filter;
    // Any beforeId, afterId or limit in the caller's filter is overwritten here.
    m_filter.beforeId = 0;
    m_filter.afterId = 0;
    m_filter.limit = kPageSize;
    m_rows.clear();
    // The new generation makes callbacks of queries still in flight return early, and clearing the
    // busy flags lets the first page go out at once instead of waiting for those stale answers.
    ++m_generation;
    m_fetching = false;
    m_following = false;
    m_more = m_history != nullptr;
    endResetModel();
    if (m_more)
        fetchMore({});
}

const HistoryLotRow* LotTableModel::lotAt(int row) const
{
    // The pointer aims into m_rows and holds only until the next insert by fetchMore or merge, or
    // the next reset.
    return row >= 0 && row < static_cast<int>(m_rows.size()) ? &m_rows[static_cast<size_t>(row)] : nullptr;
}

int LotTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int LotTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant LotTableModel::data(const QModelIndex& index, int role) const
{
    const HistoryLotRow* lot = lotAt(index.row());
    // Rows outside m_rows and any other role give an empty variant.
    if (!lot || (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::TextAlignmentRole))
        return {};
    const int column = index.column();
    // Passed and every column after it hold numbers and align right.
    if (role == Qt::TextAlignmentRole)
        return column >= Passed ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
    // EditRole is what the sort compares: numbers as numbers, times as text that sorts as time.
    switch (column) {
    case Station:
        return lot->station;
    case Source:
        return SourceText(lot->source);
    case Model:
        return lot->model;
    case LotText:
        return lot->lotText;
    case Started:
        return lot->started.toString(kTime);
    case Ended:
        // A lot with no end time is still running: the view shows "running", while sorting sees an
        // empty string, which sorts before every time.
        if (!lot->ended.isValid())
            return role == Qt::EditRole ? QString() : QStringLiteral("running");
        return lot->ended.toString(kTime);
    case Passed:
        return lot->passed;
    case Duplicates:
        return lot->duplicates;
    case Failures:
        return lot->failures;
    case PerHour:
        // Sorting compares the raw rate; the view shows one decimal, e.g. 123.456 shows as
        // "123.5".
        return role == Qt::EditRole ? QVariant(lot->perHour()) : QVariant(QString::number(lot->perHour(), 'f', 1));
    default:
        return {};
    }
}

QVariant LotTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    // The order must match the Column enum, which also sizes the array.
    static const char* const names[ColumnCount] = {"Station", "Page / CLI", "Model",     "Lot",     "Started",
                                                   "Ended",   "Pass",       "Duplicate", "Failure", "Drivers / hour"};
    return section >= 0 && section < ColumnCount ? QString::fromLatin1(names[section]) : QVariant();
}

bool LotTableModel::canFetchMore(const QModelIndex& parent) const
{
    // One page query at a time, and none after a short page or a failure.
    return !parent.isValid() && m_history && m_more && !m_fetching;
}

void LotTableModel::fetchMore(const QModelIndex& parent)
{
    if (!canFetchMore(parent))
        return;
    m_fetching = true;
    HistoryLotFilter filter = m_filter;
    // Pages run from newest to oldest, so the next one starts below the id of the last row shown,
    // or at the top when there are no rows.
    filter.beforeId = m_rows.empty() ? 0 : m_rows.back().id;
    const quint64 generation = m_generation;
    m_history->post(
        this,
        [filter](LotHistory& h) {
            Answer a;
            a.first = h.lots(filter, &a.second);
            return a;
        },
        [this, generation](const Answer& a) {
            // An answer to a replaced filter is dropped without touching the flags, which
            // setFilter already reset.
            if (generation != m_generation)
                return;
            m_fetching = false;
            if (!a.first) {
                // After a failure no further page is asked for until setFilter or setHistory
                // starts over.
                m_more = false;
                Q_EMIT failed(a.second);
                return;
            }
            const auto& rows = *a.first;
            // A full page may have more lots behind it: 200 rows leave m_more true, while 57 rows
            // end the paging.
            m_more = static_cast<int>(rows.size()) >= kPageSize;
            if (!rows.empty()) {
                const int first = static_cast<int>(m_rows.size());
                beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
                m_rows.insert(m_rows.end(), rows.begin(), rows.end());
                endInsertRows();
            }
            Q_EMIT answered();
        });
}

void LotTableModel::follow()
{
    if (!m_history || m_following || m_fetching)
        return;
    // From the oldest lot still running (its counts change) or else the newest lot shown.
    qint64 since = m_rows.empty() ? 0 : m_rows.front().id;
    for (const HistoryLotRow& r : m_rows)
        if (!r.ended.isValid())
            since = std::min(since, r.id - 1);
    HistoryLotFilter filter = m_filter;
    filter.afterId = std::max<qint64>(since, 0);
    // A history without lots yet: the first lots are a first page.
    if (m_rows.empty())
        filter.afterId = 0;
    // Ten pages' worth (2000 rows) in one answer, since follow does not page.
    filter.limit = 10 * kPageSize;
    // This blocks a second follow until the answer arrives; fetchMore is not blocked by it.
    m_following = true;
    const quint64 generation = m_generation;
    m_history->post(
        this,
        [filter](LotHistory& h) {
            Answer a;
            a.first = h.lots(filter, &a.second);
            return a;
        },
        [this, generation](const Answer& a) {
            if (generation != m_generation)
                return;
            m_following = false;
            // Unlike a failed page, a failed follow leaves m_more as it was, so scrolling can
            // still fetch pages.
            if (!a.first) {
                Q_EMIT failed(a.second);
                return;
            }
            merge(*a.first);
            Q_EMIT answered();
        });
}

void LotTableModel::merge(std::vector<HistoryLotRow> rows)
{
    // Rows come newest first. Lots already shown are updated where they are;
    // newer ones go on top.
    std::vector<HistoryLotRow> newer;
    const qint64 newest = m_rows.empty() ? 0 : m_rows.front().id;
    for (HistoryLotRow& r : rows) {
        // Ids above the newest shown are new lots; they keep their newest-first order in newer.
        if (r.id > newest) {
            newer.push_back(std::move(r));
            continue;
        }
        // Lots at or below the newest id but not loaded, such as ones past the last page fetched,
        // are skipped here.
        const auto at =
            std::find_if(m_rows.begin(), m_rows.end(), [&r](const HistoryLotRow& x) { return x.id == r.id; });
        if (at == m_rows.end())
            continue;
        *at = std::move(r);
        const int row = static_cast<int>(at - m_rows.begin());
        // The whole row is repainted, since any of its counts may have changed.
        Q_EMIT dataChanged(index(row, 0), index(row, ColumnCount - 1));
    }
    if (newer.empty())
        return;
    // New lots go in as one block at row 0, so the table stays newest first.
    beginInsertRows({}, 0, static_cast<int>(newer.size()) - 1);
    m_rows.insert(m_rows.begin(), std::make_move_iterator(newer.begin()), std::make_move_iterator(newer.end()));
    endInsertRows();
}
