#include "gui/app/LogListModel.h"

int LogListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_lines.size());
}

QVariant LogListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_lines.size())
        return {};
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        QString s = m_lines.at(index.row());
        while (s.endsWith(QLatin1Char('\n')) || s.endsWith(QLatin1Char('\r')))
            s.chop(1);
        return s;
    }
    if (role == Qt::EditRole)
        return m_lines.at(index.row());
    return {};
}

void LogListModel::append(const QString& line)
{
    const int row = static_cast<int>(m_lines.size());
    beginInsertRows(QModelIndex(), row, row);
    m_lines.append(line);
    endInsertRows();
}

void LogListModel::append(const QStringList& lines)
{
    if (lines.isEmpty())
        return;
    const int row = static_cast<int>(m_lines.size());
    beginInsertRows(QModelIndex(), row, row + static_cast<int>(lines.size()) - 1);
    m_lines.append(lines);
    endInsertRows();
}

void LogListModel::clear()
{
    beginResetModel();
    // QList::clear() keeps the capacity: a log cleared after a long run would go on
    // holding room for every line it ever had. A fresh list gives the memory back.
    m_lines = QStringList();
    endResetModel();
}
