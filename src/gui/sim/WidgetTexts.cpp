#include "gui/sim/WidgetTexts.h"

#include <QAbstractItemModel>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAction>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QTreeView>
#include <QValueAxis>

namespace {

QString CheckMark(Qt::CheckState state)
{
    switch (state) {
    case Qt::Checked:
        return QStringLiteral("[x] ");
    case Qt::PartiallyChecked:
        return QStringLiteral("[-] ");
    case Qt::Unchecked:
        break;
    }
    return QStringLiteral("[ ] ");
}

QString LabelText(const QLabel* label)
{
    const QString text = label->text();
    const bool rich =
        label->textFormat() == Qt::RichText || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    if (rich)
        return QTextDocumentFragment::fromHtml(text).toPlainText();
    return label->buddy() != nullptr ? WithoutMnemonic(text) : text;
}

// A cell as a person reads it: its check box, then its text.
QString CellText(const QModelIndex& index)
{
    QString text;
    const QVariant check = index.data(Qt::CheckStateRole);
    if (check.isValid())
        text = CheckMark(static_cast<Qt::CheckState>(check.toInt()));
    return EscapeShownText(text + index.data(Qt::DisplayRole).toString());
}

QString RowLine(const QString& marker, int depth, const QStringList& cells)
{
    return QLatin1Char('\t') + marker + QString(depth * 2, QLatin1Char(' ')) + cells.join(QLatin1Char('\t'));
}

// The columns a view shows, left to right.
QList<int> ShownColumns(const QAbstractItemModel* model, const QModelIndex& parent, const QHeaderView* header)
{
    QList<int> columns;
    const int count = model->columnCount(parent);
    for (int visual = 0; visual < count; ++visual) {
        const int logical = header ? header->logicalIndex(visual) : visual;
        if (logical >= 0 && (header == nullptr || !header->isSectionHidden(logical)))
            columns << logical;
    }
    return columns;
}

QStringList HeaderCells(const QAbstractItemModel* model, const QList<int>& columns)
{
    QStringList cells;
    for (int c : columns)
        cells << EscapeShownText(model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
    return cells;
}

void TreeRows(const QTreeView* view, const QModelIndex& parent, int depth, const QList<int>& columns, QStringList& out)
{
    const QAbstractItemModel* model = view->model();
    const QModelIndex current = view->currentIndex();
    for (int row = 0; row < model->rowCount(parent); ++row) {
        if (view->isRowHidden(row, parent))
            continue;
        QStringList cells;
        for (int c : columns)
            cells << CellText(model->index(row, c, parent));
        const QModelIndex first = model->index(row, 0, parent);
        const bool isCurrent = current.isValid() && current.row() == row && current.parent() == parent;
        out << RowLine(isCurrent ? QStringLiteral("* ") : QStringLiteral("  "), depth, cells);
        if (view->isExpanded(first))
            TreeRows(view, first, depth + 1, columns, out);
    }
}

// One line per row the view shows.
void ViewRows(const QAbstractItemView* view, QStringList& out)
{
    const QAbstractItemModel* model = view->model();
    if (model == nullptr)
        return;
    const QModelIndex root = view->rootIndex();
    const QModelIndex current = view->currentIndex();
    auto marker = [&](int row) {
        return current.isValid() && current.row() == row && current.parent() == root ? QStringLiteral("* ")
                                                                                     : QStringLiteral("  ");
    };
    if (const auto* tree = qobject_cast<const QTreeView*>(view)) {
        const QHeaderView* header = tree->header();
        const QList<int> columns = ShownColumns(model, root, header);
        if (!tree->isHeaderHidden())
            out << RowLine(QStringLiteral("# "), 0, HeaderCells(model, columns));
        TreeRows(tree, root, 0, columns, out);
        return;
    }
    if (const auto* table = qobject_cast<const QTableView*>(view)) {
        const QList<int> columns = ShownColumns(model, root, table->horizontalHeader());
        if (table->horizontalHeader()->isVisible())
            out << RowLine(QStringLiteral("# "), 0, HeaderCells(model, columns));
        for (int row = 0; row < model->rowCount(root); ++row) {
            if (table->isRowHidden(row))
                continue;
            QStringList cells;
            for (int c : columns)
                cells << CellText(model->index(row, c, root));
            out << RowLine(marker(row), 0, cells);
        }
        return;
    }
    const auto* list = qobject_cast<const QListView*>(view);
    const int column = list ? list->modelColumn() : 0;
    for (int row = 0; row < model->rowCount(root); ++row) {
        if (list && list->isRowHidden(row))
            continue;
        out << RowLine(marker(row), 0, {CellText(model->index(row, column, root))});
    }
}

void TabRows(const QTabBar* bar, QStringList& out)
{
    for (int i = 0; i < bar->count(); ++i)
        if (bar->isTabVisible(i))
            out << RowLine(i == bar->currentIndex() ? QStringLiteral("* ") : QStringLiteral("  "), 0,
                           {EscapeShownText(WithoutMnemonic(bar->tabText(i)))});
}

void ChartRows(const QChartView* view, QStringList& out)
{
    const QChart* chart = view->chart();
    if (chart == nullptr)
        return;
    for (const QAbstractAxis* axis : chart->axes()) {
        const QString which = axis->orientation() == Qt::Horizontal ? QStringLiteral("x: ") : QStringLiteral("y: ");
        out << RowLine(QStringLiteral("  "), 0, {EscapeShownText(which + axis->titleText())});
    }
}

// The widget's own children that are parts of it rather than widgets in their
// own right are left out: a person sees a combo box, not its line edit.
QList<const QWidget*> ShownChildren(const QWidget* widget)
{
    if (qobject_cast<const QComboBox*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget))
        return {};
    if (const auto* scroll = qobject_cast<const QScrollArea*>(widget))
        return scroll->widget() ? QList<const QWidget*>{scroll->widget()} : QList<const QWidget*>{};
    if (qobject_cast<const QAbstractScrollArea*>(widget))
        return {};
    const QTabBar* ownBar = nullptr;
    if (const auto* tabs = qobject_cast<const QTabWidget*>(widget))
        ownBar = tabs->tabBar();
    QList<const QWidget*> list;
    for (const QObject* child : widget->children()) {
        const auto* w = qobject_cast<const QWidget*>(child);
        if (w == nullptr || w == ownBar || w->isWindow())
            continue;
        list << w;
    }
    return list;
}

void Collect(const QWidget* widget, QStringList& out)
{
    if (!widget->isVisible() || ScenarioIgnores(widget) || qobject_cast<const QMenuBar*>(widget)
        || qobject_cast<const QMenu*>(widget))
        return;
    const QString name = widget->objectName().isEmpty() ? QStringLiteral("-") : widget->objectName();
    out << QStringLiteral("%1\t%2\t%3\t%4")
               .arg(name, QString::fromLatin1(widget->metaObject()->className()),
                    widget->isEnabled() ? QStringLiteral("on") : QStringLiteral("off"), ShownText(widget));
    if (const auto* view = qobject_cast<const QAbstractItemView*>(widget))
        ViewRows(view, out);
    else if (const auto* tabs = qobject_cast<const QTabWidget*>(widget))
        TabRows(tabs->tabBar(), out);
    else if (const auto* bar = qobject_cast<const QTabBar*>(widget))
        TabRows(bar, out);
    else if (const auto* chart = qobject_cast<const QChartView*>(widget))
        ChartRows(chart, out);
    for (const QWidget* child : ShownChildren(widget))
        Collect(child, out);
}

QString RawShownText(const QWidget* w)
{
    if (const auto* check = qobject_cast<const QCheckBox*>(w))
        return CheckMark(check->checkState()) + WithoutMnemonic(check->text());
    if (const auto* radio = qobject_cast<const QRadioButton*>(w))
        return (radio->isChecked() ? QStringLiteral("(x) ") : QStringLiteral("( ) ")) + WithoutMnemonic(radio->text());
    if (const auto* button = qobject_cast<const QAbstractButton*>(w))
        return WithoutMnemonic(button->text());
    if (const auto* label = qobject_cast<const QLabel*>(w))
        return LabelText(label);
    if (const auto* edit = qobject_cast<const QLineEdit*>(w))
        return edit->displayText();  // a password field shows its mask
    if (const auto* combo = qobject_cast<const QComboBox*>(w))
        return combo->currentText();
    if (const auto* spin = qobject_cast<const QSpinBox*>(w))
        return spin->cleanText();
    if (const auto* spin = qobject_cast<const QDoubleSpinBox*>(w))
        return spin->cleanText();
    if (const auto* spin = qobject_cast<const QAbstractSpinBox*>(w))
        return spin->text();
    if (const auto* slider = qobject_cast<const QAbstractSlider*>(w))
        return QString::number(slider->value());
    if (const auto* progress = qobject_cast<const QProgressBar*>(w))
        return QString::number(progress->value());
    if (const auto* group = qobject_cast<const QGroupBox*>(w))
        return group->isCheckable() ? CheckMark(group->isChecked() ? Qt::Checked : Qt::Unchecked) + group->title()
                                    : group->title();
    if (const auto* tabs = qobject_cast<const QTabWidget*>(w))
        return tabs->currentIndex() >= 0 ? WithoutMnemonic(tabs->tabText(tabs->currentIndex())) : QString();
    if (const auto* bar = qobject_cast<const QTabBar*>(w))
        return bar->currentIndex() >= 0 ? WithoutMnemonic(bar->tabText(bar->currentIndex())) : QString();
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(w))
        return plain->toPlainText();
    if (const auto* rich = qobject_cast<const QTextEdit*>(w))
        return rich->toPlainText();
    if (const auto* chart = qobject_cast<const QChartView*>(w))
        return chart->chart() ? chart->chart()->title() : QString();
    if (const auto* view = qobject_cast<const QAbstractItemView*>(w)) {
        const QModelIndex current = view->currentIndex();
        if (!current.isValid())
            return {};
        QString text;
        const QVariant check = current.data(Qt::CheckStateRole);
        if (check.isValid())
            text = CheckMark(static_cast<Qt::CheckState>(check.toInt()));
        return text + current.data(Qt::DisplayRole).toString();
    }
    if (const auto* status = qobject_cast<const QStatusBar*>(w))
        return status->currentMessage();
    if (w->isWindow() || qobject_cast<const QDockWidget*>(w))
        return w->windowTitle();
    return {};
}

}  // namespace

bool ScenarioIgnores(const QObject* object)
{
    for (const QObject* o = object; o != nullptr; o = o->parent())
        if (o->property("scenarioIgnore").toBool())
            return true;
    return false;
}

QString WithoutMnemonic(QString text)
{
    text.replace(QLatin1String("&&"), QLatin1String("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

QString EscapeShownText(QString text)
{
    text.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    text.replace(QLatin1Char('\t'), QLatin1String("\\t"));
    return text;
}

QString ShownText(const QWidget* widget) { return widget ? EscapeShownText(RawShownText(widget)) : QString(); }

QString ShownText(const QAction* action)
{
    if (action == nullptr)
        return {};
    const QString text = WithoutMnemonic(action->text());
    return EscapeShownText(action->isCheckable() ? CheckMark(action->isChecked() ? Qt::Checked : Qt::Unchecked) + text
                                                 : text);
}

QStringList WidgetTextLines(const QWidget* root)
{
    QStringList lines;
    if (root != nullptr)
        Collect(root, lines);
    return lines;
}
