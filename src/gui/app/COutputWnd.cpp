/*
 * Shows the event log and the communication log as two list tabs, each a QListView over its own
 * LogListModel, and saves either one to a file. Event text arrives through logEvent or
 * logEventRaw. Communication lines come from ReportRecords, either pulled from the record source
 * by drainRecords or pushed by appendRecord. All of them end in addLines, which appends the lines
 * and keeps the last one selected and in view. Clear and Save As act on whichever tab is current,
 * so the context menu first makes its own tab current.
 */
#include "gui/app/COutputWnd.h"

#include "core/app/Clock.h"
#include "core/app/Prompts.h"
#include "core/data/SafeFile.h"
#include "core/data/TextCodec.h"
#include "core/link/ComLogFormat.h"
#include "gui/app/LogListModel.h"

#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QListView>
#include <QMenu>
#include <QTabWidget>
#include <QThread>
#include <QVBoxLayout>

COutputWnd::COutputWnd(Clock* clock, Prompts* prompts, QWidget* parent)
    : QWidget(parent), m_clock(clock), m_prompts(prompts), m_tabs(new QTabWidget(this))
{
    setObjectName(QStringLiteral("outputWnd"));
    m_tabs->setObjectName(QStringLiteral("outputTabWidget"));
    m_tabs->setDocumentMode(true);
    m_tabs->setTabPosition(QTabWidget::South);
    // The two arrays are indexed by Tab, so EventTab is tab 0 and ComTab is tab 1; m_models and
    // m_views follow the same order.
    const char* names[2] = {"eventListView", "comListView"};
    const char* titles[2] = {"Event", "Com"};
    for (int i = 0; i < 2; ++i) {
        m_models[i] = new LogListModel(this);
        auto* v = new QListView(m_tabs);
        v->setObjectName(QString::fromLatin1(names[i]));
        v->setModel(m_models[i]);
        v->setUniformItemSizes(true);
        v->setEditTriggers(QAbstractItemView::NoEditTriggers);
        v->setSelectionMode(QAbstractItemView::SingleSelection);
        v->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        v->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        v->setContextMenuPolicy(Qt::CustomContextMenu);
        const Tab tab = static_cast<Tab>(i);
        // Each view's menu request carries its own tab, so the menu acts on the list that was
        // clicked rather than on whichever tab happened to be current.
        connect(v, &QWidget::customContextMenuRequested, this,
                [this, tab](const QPoint& p) { showContextMenu(tab, p); });
        m_views[i] = v;
        m_tabs->addTab(v, QString::fromLatin1(titles[i]));
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_tabs);
    // The lists start with the application font, the same one changeEvent applies again when the
    // application font changes.
    refreshFonts();
}

void COutputWnd::logEvent(const QString& text)
{
    // Without a Clock the wall-clock time is used, so lines are still stamped when the pane is
    // built without one.
    const LocalTime t = m_clock ? m_clock->now() : LocalTime::fromDateTime(QDateTime::currentDateTime());
    logEventRaw(EventTimePrefix(t) + text);
}

void COutputWnd::logEventRaw(const QString& text)
{
    // Calls from another thread are queued onto the widget's thread, since the model and view may
    // only be touched there; the text is captured by value for the queued call.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, text] { addLine(EventTab, text); }, Qt::QueuedConnection);
        return;
    }
    addLine(EventTab, text);
}

void COutputWnd::setRecordSource(RecordSource source) { m_source = std::move(source); }

void COutputWnd::drainRecords()
{
    if (!m_source)
        return;
    QStringList batch;
    ReportRecord r;
    // Pulls records until the source reports none left, then adds them in one append, so the view
    // is updated and scrolled once per drain rather than once per record.
    while (m_source(r))
        batch << FormatComLogLine(r);
    addLines(ComTab, batch);
}

void COutputWnd::appendRecord(const ReportRecord& record) { addLine(ComTab, FormatComLogLine(record)); }

void COutputWnd::addLine(Tab tab, const QString& line) { addLines(tab, QStringList{line}); }

void COutputWnd::addLines(Tab tab, const QStringList& lines)
{
    // An empty batch leaves the selection and scroll position untouched.
    if (lines.isEmpty())
        return;
    m_models[tab]->append(lines);
    // Every addition selects the new last line so the list follows it.
    const QModelIndex last = m_models[tab]->index(m_models[tab]->rowCount() - 1);
    m_views[tab]->setCurrentIndex(last);
    m_views[tab]->scrollTo(last);
}

QStringList COutputWnd::lines(Tab tab) const { return m_models[tab]->lines(); }

QByteArray COutputWnd::savedBytes(Tab tab) const
{
    const LogListModel& model = *m_models[tab];
    // Lines are written exactly as they stand: no line break is added.
    const QString notice = model.droppedNotice();
    // The dropped-lines notice, when present, is the only text given its own CRLF; for example
    // notice N with lines "a\r\n" and "b\r\n" gives N\r\na\r\nb\r\n, then converted to GBK.
    return ToGbk((notice.isEmpty() ? QString() : notice + QStringLiteral("\r\n")) + model.lines().join(QString()));
}

void COutputWnd::setMaxLines(int maxLines)
{
    for (LogListModel* model : m_models)
        model->setMaxLines(maxLines);
}

qint64 COutputWnd::droppedLines(Tab tab) const { return m_models[tab]->droppedLines(); }
int COutputWnd::activeTab() const { return m_tabs->currentIndex(); }
void COutputWnd::setActiveTab(int tab) { m_tabs->setCurrentIndex(tab); }
QListView* COutputWnd::view(Tab tab) const { return m_views[tab]; }

void COutputWnd::clearActive()
{
    const int tab = activeTab();
    // An index outside the two tabs, such as -1 when no tab is current, leaves both logs as they
    // are.
    if (tab == EventTab || tab == ComTab)
        m_models[tab]->clear();
}

bool COutputWnd::saveActiveAs()
{
    const int tab = activeTab();
    if (tab != EventTab && tab != ComTab)
        return false;
    const QString base = tab == EventTab ? QStringLiteral("EventLog") : QStringLiteral("ComLog");
    FileDialogSpec params;
    params.title = QStringLiteral("Save File");
    params.defaultName = base;
    params.defaultExtension = QStringLiteral("txt");
    // The log as it was written (GBK, no line break added) first; then a file any
    // UTF-8 editor reads, one line per entry.
    params.filters = {{base + QStringLiteral("(*.txt)"), QStringLiteral("*.txt")},
                      {QString::fromLatin1(kLinesFilter), QStringLiteral("*.log")}};
    // A null choice means the dialog was cancelled, and nothing is written.
    const auto choice = m_prompts->saveFileAs(params);
    if (!choice)
        return false;
    const QString notice = m_models[tab]->droppedNotice();
    // Filter index 1 is the .log entry, which gives UTF-8 with one break per line; any other
    // choice writes the same bytes as savedBytes.
    const QByteArray bytes =
        choice->filter == 1
            ? LinesAsUtf8((notice.isEmpty() ? QStringList() : QStringList{notice}) + m_models[tab]->lines())
            : savedBytes(static_cast<Tab>(tab));
    QString error;
    // On failure the writer's error text is shown, and false is returned just as for a cancel.
    if (!WriteFileAtomically(choice->path, bytes, &error)) {
        m_prompts->message(error, QString(), MsgIcon::Error);
        return false;
    }
    return true;
}

QByteArray COutputWnd::LinesAsUtf8(const QStringList& lines)
{
    QByteArray bytes;
    // The line is taken by value so its trailing breaks can be chopped without touching the
    // caller's list.
    for (QString line : lines) {
        // A line's own break ("\r\n" of the DALI search lines) is not doubled.
        while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // Example: "abc\r\n" loses both trailing characters and becomes "abc\n"; a line with no
        // break simply gains one.
        bytes += line.toUtf8() + '\n';
    }
    return bytes;
}

void COutputWnd::refreshFonts()
{
    const QFont font = QApplication::font();
    for (QListView* v : m_views)
        v->setFont(font);
}

void COutputWnd::changeEvent(QEvent* event)
{
    // A change of the system's fonts reaches the lists as well.
    if (event->type() == QEvent::ApplicationFontChange)
        refreshFonts();
    QWidget::changeEvent(event);
}

void COutputWnd::showContextMenu(Tab tab, const QPoint& pos)
{
    // Making the clicked tab current first lets clearActive and saveActiveAs, which both read
    // activeTab, act on it.
    setActiveTab(tab);
    QMenu menu(this);
    QAction* clear = menu.addAction(QStringLiteral("Clear"));
    QAction* save = menu.addAction(QStringLiteral("Save As"));
    // The request point is in viewport coordinates, so it is mapped to the screen before the modal
    // menu opens there.
    QAction* chosen = menu.exec(m_views[tab]->viewport()->mapToGlobal(pos));
    if (chosen == clear)
        clearActive();
    else if (chosen == save)
        saveActiveAs();
}
