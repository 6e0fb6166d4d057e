/*
 * A tool button that opens a colour menu on press, offering an automatic entry, an eight-column
 * palette grid and the full colour dialog. Every route ends in pick, which stores the colour,
 * redraws the icon and emits colourPicked. setColour only stores and redraws, for owners that show
 * a colour without reacting to it.
 */
#include "gui/dali/DaliColourPicker.h"

#include <QColorDialog>
#include <QGridLayout>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QToolButton>
#include <QWidgetAction>

namespace {

QIcon Swatch(const QColor& colour, int w = 16, int h = 16)
{
    QPixmap pixmap(w, h);
    pixmap.fill(colour);
    QPainter p(&pixmap);
    p.setPen(QColor(128, 128, 128));
    // With a one-pixel pen, a rectangle of width w-1 covers exactly w pixels, so the frame lies on
    // the pixmap's edge: 16 gives a border from pixel 0 to 15.
    p.drawRect(0, 0, w - 1, h - 1);
    return QIcon(pixmap);
}

// The palette of the drop-down: greys, then rows of hues.
const QRgb kPalette[] = {
    0x000000, 0x404040, 0x808080, 0xC0C0C0, 0xFFFFFF, 0x800000, 0x808000, 0x008000, 0xFF0000, 0xFF8000, 0xFFFF00,
    0x80FF00, 0x00FF00, 0x00FF80, 0x00FFFF, 0x0080FF, 0x0000FF, 0x8000FF, 0xFF00FF, 0xFF0080, 0xFF8080, 0xFFC080,
    0xFFFF80, 0x80FF80, 0x80FFFF, 0x8080FF, 0xFF80FF, 0x004080, 0x000080, 0x400080, 0x800080, 0x800040,
};

}  // namespace

DaliColourPicker::DaliColourPicker(const QString& text, QWidget* parent) : QToolButton(parent)
{
    setText(text);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("colourMenu"));
    QAction* automatic = menu->addAction(Swatch(kAutomaticColour), QStringLiteral("自动"));
    connect(automatic, &QAction::triggered, this, [this] { pick(kAutomaticColour); });

    auto* grid = new QWidget(menu);
    auto* layout = new QGridLayout(grid);
    layout->setSpacing(2);
    layout->setContentsMargins(4, 4, 4, 4);
    int i = 0;
    for (QRgb rgb : kPalette) {
        const QColor colour(rgb);
        auto* b = new QToolButton(grid);
        b->setIcon(Swatch(colour, 14, 14));
        b->setAutoRaise(true);
        b->setToolTip(colour.name());
        // Entries fill rows of eight: entry 9 lands in row 1, column 1.
        layout->addWidget(b, i / 8, i % 8);
        connect(b, &QToolButton::clicked, this, [this, menu, colour] {
            // The swatch is a widget inside the menu rather than a menu action, so the menu is
            // closed by hand before the colour is picked.
            menu->close();
            pick(colour);
        });
        ++i;
    }
    auto* palette = new QWidgetAction(menu);
    palette->setDefaultWidget(grid);
    menu->addAction(palette);
    QAction* more = menu->addAction(QStringLiteral("其他颜色..."));
    connect(more, &QAction::triggered, this, [this] {
        // The dialog starts from the current colour and uses the button text as its title;
        // cancelling returns an invalid colour, which picks nothing.
        const QColor colour = QColorDialog::getColor(m_colour, this, this->text());
        if (colour.isValid())
            pick(colour);
    });
    setMenu(menu);
    // The icon is drawn once here so the button shows the automatic colour before any pick.
    updateIcon();
}

void DaliColourPicker::setColour(const QColor& colour)
{
    m_colour = colour;
    updateIcon();
}

void DaliColourPicker::pick(const QColor& colour)
{
    setColour(colour);
    Q_EMIT colourPicked(colour);
}

void DaliColourPicker::updateIcon() { setIcon(Swatch(m_colour)); }
