/*
 * Keeps log lines in a list capped at m_maxLines, with one extra notice row in front of them once
 * any were dropped. Every view row is therefore shifted by noticeRows(). append and setMaxLines
 * both trim through dropOldest, which tells the view about each change.
 */
#include "gui/app/LogListModel.h"

#include <algorithm>

int LogListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_lines.size()) + noticeRows();
}

QVariant LogListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    // Example: after 5 lines were dropped, view row 0 is the notice and view row 1 maps to
    // m_lines[0].
    const int row = index.row() - noticeRows();
    if (row < 0)
        return role == Qt::DisplayRole || role == Qt::ToolTipRole || role == Qt::EditRole ? droppedNotice()
                                                                                          : QVariant();
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        QString s = m_lines.at(row);
        // Only trailing line ends are stripped; breaks inside a line stay.
        while (s.endsWith(QLatin1Char('\n')) || s.endsWith(QLatin1Char('\r')))
            s.chop(1);
        return s;
    }
    if (role == Qt::EditRole)
        return m_lines.at(row);
    return {};
}

void LogListModel::append(const QString& line) { append(QStringList{line}); }

void LogListModel::append(const QStringList& lines)
{
    if (lines.isEmpty())
        return;
    // New rows go after every existing row, the notice included; the oldest lines are trimmed
    // afterwards.
    const int row = rowCount();
    beginInsertRows(QModelIndex(), row, row + static_cast<int>(lines.size()) - 1);
    m_lines.append(lines);
    endInsertRows();
    dropOldest();
}

void LogListModel::setMaxLines(int maxLines)
{
    // Zero or a negative value becomes 1.
    m_maxLines = std::max(1, maxLines);
    dropOldest();
}

void LogListModel::dropOldest()
{
    const qsizetype excess = m_lines.size() - m_maxLines;
    if (excess <= 0)
        return;
    if (m_dropped == 0) {
        // The first drop puts the notice row in front: the rows change shape once.
        beginResetModel();
        m_lines.remove(0, excess);
        m_dropped = excess;
        endResetModel();
        return;
    }
    // Example: the maximum is 3, three lines are kept and the notice is shown. Appending one gives
    // 4 lines and 5 rows, so an excess of 1 removes view row 1, the oldest line, and the notice is
    // refreshed to count it.
    beginRemoveRows(QModelIndex(), 1, static_cast<int>(excess));
    m_lines.remove(0, excess);
    m_dropped += excess;
    endRemoveRows();
    const QModelIndex notice = index(0);
    Q_EMIT dataChanged(notice, notice);
}

QString LogListModel::droppedNotice() const
{
    if (m_dropped == 0)
        return QString();
    return QStringLiteral("%1 earlier lines were dropped (this log keeps the last %2 lines)")
        .arg(m_dropped)
        .arg(m_maxLines);
}

void LogListModel::clear()
{
    beginResetModel();
    // QList::clear() keeps the capacity: a log cleared after a long run would go on
    // holding room for every line it ever had. A fresh list gives the memory back.
    m_lines = QStringList();
    // Resetting the count also removes the notice row.
    m_dropped = 0;
    endResetModel();
}
