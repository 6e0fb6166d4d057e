#pragma once

#include <QAbstractListModel>
#include <QStringList>

// The lines of one log, kept exactly as added (line ends included). The view
// shows each line without its trailing "\r\n".
//
// A log keeps at most maxLines() lines: older ones are dropped as new ones
// come, so a station left running for weeks does not fill its memory. Once
// lines were dropped, the first row of the view says how many (droppedNotice());
// lines() holds the kept lines only.
class LogListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int kDefaultMaxLines = 100000;

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    void append(const QString& line);
    void append(const QStringList& lines);
    void clear();
    const QStringList& lines() const { return m_lines; }

    void setMaxLines(int maxLines);  // at least 1; drops the oldest lines beyond it at once
    int maxLines() const { return m_maxLines; }
    qint64 droppedLines() const { return m_dropped; }
    // "N earlier lines were dropped (this log keeps the last M lines)"; empty when none were.
    QString droppedNotice() const;

private:
    void dropOldest();
    int noticeRows() const { return m_dropped > 0 ? 1 : 0; }

    QStringList m_lines;
    int m_maxLines = kDefaultMaxLines;
    qint64 m_dropped = 0;
};
