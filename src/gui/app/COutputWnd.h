#pragma once

#include "core/app/EventLog.h"
#include "core/link/ReportRecord.h"

#include <QWidget>
#include <functional>

class Clock;
class Prompts;
class LogListModel;
class QListView;
class QTabWidget;

// The "Message" pane: the event log and the communication log on two tabs.
class COutputWnd final : public QWidget, public EventLog {
    Q_OBJECT
public:
    enum Tab { EventTab = 0, ComTab = 1 };
    // Save As's second file type: one line per entry, UTF-8.
    static constexpr const char* kLinesFilter = "Text with line breaks, UTF-8 (*.log)";
    static QByteArray LinesAsUtf8(const QStringList& lines);

    COutputWnd(Clock* clock, Prompts* prompts, QWidget* parent = nullptr);

    void logEvent(const QString& text) override;
    void logEventRaw(const QString& text) override;

    // Where the communication log takes its records from (the link's log queue).
    using RecordSource = std::function<bool(ReportRecord&)>;
    void setRecordSource(RecordSource source);

    QStringList lines(Tab tab) const;
    // What Save As writes for a tab: the lines as they stand, after a line that
    // says how many earlier lines were dropped, if any were.
    QByteArray savedBytes(Tab tab) const;
    // The most lines each log keeps (the oldest are dropped first).
    void setMaxLines(int maxLines);
    qint64 droppedLines(Tab tab) const;
    int activeTab() const;
    void setActiveTab(int tab);
    QListView* view(Tab tab) const;

public Q_SLOTS:
    // Drains the record source into the communication log (one line per record).
    void drainRecords();
    void appendRecord(const ReportRecord& record);
    void clearActive();
    // Save As for the active tab. Returns false when nothing was written.
    bool saveActiveAs();
    void refreshFonts();

protected:
    void changeEvent(QEvent* event) override;

private:
    void addLine(Tab tab, const QString& line);
    void addLines(Tab tab, const QStringList& lines);
    void showContextMenu(Tab tab, const QPoint& pos);

    Clock* m_clock;
    Prompts* m_prompts;
    QTabWidget* m_tabs;
    LogListModel* m_models[2];
    QListView* m_views[2];
    RecordSource m_source;
};
