/*
 * Shows an ellipsis in a read-only line edit or a non-editable combo box whose text is wider than
 * its field, and puts the whole text in that field's tool tip. Watch attaches one CutTextWatcher
 * per widget, guarded by a dynamic property, and connects the widget's text-change signal. The
 * watcher's event filter paints the field itself when its text is cut, and it refreshes the tool
 * tip on paint, resize, font-change and tool-tip events. The kOwnToolTip property marks a tip as
 * set here, so a page's own tip is never touched while this one is replaced or cleared. The text
 * room is measured from the style's sub-rectangles, the same rectangles the painting uses.
 */
#include "gui/controls/CutTexts.h"

#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QStylePainter>

#include <type_traits>

namespace {

// The tool tip was set here (and may be replaced or cleared here).
constexpr const char* kOwnToolTip = "cutTextToolTip";
// Qt's line edit keeps this much room on each side of its text.
constexpr int kLineEditMargin = 2;
// Room kept on each side of a combo box's label text, taken off just as kLineEditMargin is for a
// line edit.
constexpr int kComboMargin = 2;

// Rebuilds a frame option from the edit's frame, read-only state and contents rect, so the
// measured text room and the panel drawn by PaintElided come from the same style data.
QStyleOptionFrame LineEditOption(const QLineEdit* edit)
{
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.rect = edit->contentsRect();
    // A frameless edit gets a line width of zero, so no frame is taken off its text room.
    option.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    if (edit->isReadOnly())
        option.state |= QStyle::State_ReadOnly;
    option.features = QStyleOptionFrame::None;
    return option;
}

// Where the line edit draws its text.
QRect LineEditTextRect(const QLineEdit* edit)
{
    const QStyleOptionFrame option = LineEditOption(edit);
    QRect r = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
    // The text room is the style's contents rect less the edit's text margins and 2 pixels on each
    // side. For example, a 100-pixel contents rect with no text margins leaves 96 pixels.
    r = r.marginsRemoved(edit->textMargins());
    return r.adjusted(kLineEditMargin, 0, -kLineEditMargin, 0);
}

QStyleOptionComboBox ComboOption(const QComboBox* combo)
{
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = combo->isEditable();
    option.frame = combo->hasFrame();
    option.subControls = QStyle::SC_All;
    option.currentText = combo->currentText();
    option.currentIcon = combo->itemIcon(combo->currentIndex());
    option.iconSize = combo->iconSize();
    return option;
}

QRect ComboTextRect(const QComboBox* combo)
{
    const QStyleOptionComboBox option = ComboOption(combo);
    QRect r = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
    // A current item's icon takes its own width plus 4 pixels off the left of the text room.
    if (!option.currentIcon.isNull())
        r.setLeft(r.left() + option.iconSize.width() + 4);
    return r.adjusted(kComboMargin, 0, -kComboMargin, 0);
}

// Only fields the user cannot type into are elided; an editable field keeps Qt's own scrolling
// text.
bool Elides(const QLineEdit* edit) { return edit->isReadOnly() && IsTextCut(edit); }
bool Elides(const QComboBox* combo) { return !combo->isEditable() && IsTextCut(combo); }

template <class W>
void UpdateToolTip(W* widget, const QString& whole)
{
    // own is true only while the current tip is one this function set.
    const bool own = widget->property(kOwnToolTip).toBool();
    if (!own && !widget->toolTip().isEmpty())
        return;  // the page's own tip
    if (Elides(widget)) {
        // The tip is set only when it differs, so repeated paint events do not set the same tip
        // again.
        if (widget->toolTip() != whole)
            widget->setToolTip(whole);
        widget->setProperty(kOwnToolTip, true);
    } else if (own) {
        widget->setToolTip(QString());
        widget->setProperty(kOwnToolTip, false);
    }
}

void PaintElided(QLineEdit* edit)
{
    QPainter painter(edit);
    const QStyleOptionFrame option = LineEditOption(edit);
    edit->style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, edit);
    const QRect room = LineEditTextRect(edit);
    const QFontMetrics metrics = edit->fontMetrics();
    // Centres a line one font-height tall in the text room, rounding the offset up. For example, a
    // 21-pixel room and a 14-pixel font give (21 - 14 + 1) / 2 = 4.
    const QRect line(room.x(), room.y() + (room.height() - metrics.height() + 1) / 2, room.width(), metrics.height());
    painter.setFont(edit->font());
    painter.setPen(edit->palette().color(QPalette::Text));
    // Cut text starts at the left edge, whatever the field's alignment: its beginning is what tells it apart.
    painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter,
                     metrics.elidedText(edit->displayText(), Qt::ElideRight, line.width()));
}

void PaintElided(QComboBox* combo)
{
    QStylePainter painter(combo);
    painter.setPen(combo->palette().color(QPalette::Text));
    QStyleOptionComboBox option = ComboOption(combo);
    // The complex control draws the box and its arrow; the label is drawn afterwards with the
    // shortened text.
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    option.currentText =
        combo->fontMetrics().elidedText(combo->currentText(), Qt::ElideRight, ComboTextRect(combo).width());
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

class CutTextWatcher final : public QObject {
public:
    explicit CutTextWatcher(QWidget* widget) : QObject(widget) { widget->installEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* edit = qobject_cast<QLineEdit*>(watched);
        // A watched object that is neither kind is passed on untouched.
        auto* combo = edit ? nullptr : qobject_cast<QComboBox*>(watched);
        if (!edit && !combo)
            return false;
        switch (event->type()) {
        case QEvent::Paint:
            // Painted while the text is cut: the tip follows every text change without a signal of its own.
            if (edit) {
                UpdateToolTip(edit, edit->displayText());
                // While text is selected, Qt paints the edit itself, so the selection highlight
                // stays visible.
                if (Elides(edit) && !edit->hasSelectedText()) {
                    PaintElided(edit);
                    // Returning true stops Qt's own paint, which would draw the whole text over
                    // the cut one.
                    return true;
                }
            } else {
                UpdateToolTip(combo, combo->currentText());
                if (Elides(combo)) {
                    PaintElided(combo);
                    return true;
                }
            }
            return false;
        case QEvent::Resize:
        case QEvent::FontChange:
        // Refreshing on the tool-tip event itself makes the tip about to show match the current
        // width.
        case QEvent::ToolTip:
            if (edit)
                UpdateToolTip(edit, edit->displayText());
            else
                UpdateToolTip(combo, combo->currentText());
            return false;
        default:
            return false;
        }
    }
};

template <class W>
void Watch(W* widget)
{
    // The cutTextWatched property stops a second watcher and duplicate connections when a widget
    // is marked twice, for example by MarkCutText and then MarkCutTexts.
    if (widget == nullptr || widget->property("cutTextWatched").toBool())
        return;
    widget->setProperty("cutTextWatched", true);
    // The watcher is a child of the widget, so the watcher and its connections are destroyed with
    // the widget.
    auto* watcher = new CutTextWatcher(widget);
    // A text change updates the tip at once, without waiting for the next paint.
    if constexpr (std::is_same_v<W, QLineEdit>)
        QObject::connect(widget, &QLineEdit::textChanged, watcher,
                         [widget] { UpdateToolTip(widget, widget->displayText()); });
    else
        QObject::connect(widget, &QComboBox::currentTextChanged, watcher,
                         [widget] { UpdateToolTip(widget, widget->currentText()); });
}

}  // namespace

bool IsTextCut(const QLineEdit* edit)
{
    // Compares the full text's pixel width with the room LineEditTextRect leaves. An empty text
    // has width 0 and never counts as cut.
    return edit->fontMetrics().horizontalAdvance(edit->displayText()) > LineEditTextRect(edit).width();
}

bool IsTextCut(const QComboBox* combo)
{
    return combo->fontMetrics().horizontalAdvance(combo->currentText()) > ComboTextRect(combo).width();
}

void MarkCutText(QLineEdit* edit) { Watch(edit); }

void MarkCutText(QComboBox* combo) { Watch(combo); }

void MarkCutTexts(QWidget* root)
{
    if (root == nullptr)
        return;
    for (QLineEdit* edit : root->findChildren<QLineEdit*>()) {
        // The line edit inside a combo box or spin box is part of it.
        if (qobject_cast<QComboBox*>(edit->parentWidget()) || edit->parentWidget()->inherits("QAbstractSpinBox"))
            continue;
        Watch(edit);
    }
    // Combo boxes are watched whether editable or not; Elides decides at each paint whether to cut
    // the text.
    for (QComboBox* combo : root->findChildren<QComboBox*>())
        Watch(combo);
}
