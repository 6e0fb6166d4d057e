#pragma once

#include <QAbstractListModel>
#include <QStringList>

// The lines of one log, kept exactly as added (line ends included). The view
// shows each line without its trailing "\r\n".
class LogListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    void append(const QString& line);
    void append(const QStringList& lines);
    void clear();
    const QStringList& lines() const { return m_lines; }

private:
    QStringList m_lines;
};
