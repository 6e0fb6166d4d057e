/*
 * Builds the value rows shared by the 3-wire tabs and tracks their delayed commits. Each keystroke
 * in a row's edit restarts that row's single-shot timer, and the timer's timeout calls the row's
 * commit. m_edits pairs every timer with its commit, so commitPendingEdits can run the pending
 * ones at once and stopEditTimers can drop them.
 */
#include "gui/prog3w/KvProg3wTab.h"

#include "gui/controls/SpinButton.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

KvProg3wTab::KvProg3wTab(const Tab3wContext& context, QWidget* parent) : QWidget(parent), m_ctx(context) {}

KvProg3wTab::ValueRow KvProg3wTab::addValueRow(QGridLayout* grid, int row, const QString& caption, const QString& unit,
                                               const QString& name, std::function<void()> commit,
                                               std::function<void(bool down)> step, int column)
{
    ValueRow r;
    r.caption = new QLabel(caption, this);
    r.caption->setObjectName(name + QStringLiteral("Label"));
    r.edit = new QLineEdit(this);
    r.edit->setObjectName(name + QStringLiteral("LineEdit"));
    r.edit->setMinimumWidth(56);
    r.edit->setMaximumWidth(90);
    r.spin = new SpinButton(this);
    r.spin->setObjectName(name + QStringLiteral("SpinButton"));
    r.unit = new QLabel(unit, this);
    r.unit->setObjectName(name + QStringLiteral("UnitLabel"));
    r.timer = new QTimer(this);
    r.timer->setObjectName(name + QStringLiteral("Timer"));
    // The timer is single-shot and restarted by every textEdited, so commit runs once,
    // kEditCommitMs after the last keystroke.
    r.timer->setSingleShot(true);
    r.timer->setInterval(kEditCommitMs);
    grid->addWidget(r.caption, row, column);
    grid->addWidget(r.edit, row, column + 1);
    grid->addWidget(r.spin, row, column + 2);
    grid->addWidget(r.unit, row, column + 3);
    // textEdited is emitted only for typing, not for setText, so showing a value never schedules a
    // commit.
    connect(r.edit, &QLineEdit::textEdited, r.timer, qOverload<>(&QTimer::start));
    connect(r.timer, &QTimer::timeout, this, commit);
    connect(r.spin, &SpinButton::stepped, this, std::move(step));
    // m_edits gains one entry for each row added.
    m_edits.push_back({r.timer, std::move(commit)});
    return r;
}

void KvProg3wTab::setRowEnabled(const ValueRow& row, bool enabled)
{
    // Caption and unit stay enabled; only the inputs are switched.
    row.edit->setEnabled(enabled);
    row.spin->setEnabled(enabled);
}

void KvProg3wTab::setRowVisible(const ValueRow& row, bool visible)
{
    for (QWidget* w : {static_cast<QWidget*>(row.caption), static_cast<QWidget*>(row.edit),
                       static_cast<QWidget*>(row.spin), static_cast<QWidget*>(row.unit)})
        w->setVisible(visible);
}

void KvProg3wTab::commitPendingEdits()
{
    for (const PendingEdit& e : m_edits) {
        // Only a running timer holds text not yet taken; stopping it first keeps it from
        // committing the same text a second time.
        if (e.timer->isActive()) {
            e.timer->stop();
            e.commit();
        }
    }
}

void KvProg3wTab::stopEditTimers()
{
    for (const PendingEdit& e : m_edits)
        e.timer->stop();
}
