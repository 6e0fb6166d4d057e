/*
 * Maps look ids to a Qt style and a palette. Looks() lists the known ids with their names, and
 * NormalizeLook() turns any other id into 215. LookStyleName() and LookPalette() both go through
 * NormalizeLook, so an unknown id is styled exactly as 215. ApplyLook() sets the style first and
 * then the application-wide palette.
 */
#include "gui/app/Looks.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

QList<LookInfo> Looks()
{
    return {
        {205, QStringLiteral("Windows 2000")},
        {206, QStringLiteral("Office XP")},
        {207, QStringLiteral("Windows XP")},
        {208, QStringLiteral("Office 2003")},
        {209, QStringLiteral("Visual Studio 2005")},
        {210, QStringLiteral("Visual Studio 2008")},
        {215, QStringLiteral("Office 2007 (Blue Style)")},
        {216, QStringLiteral("Office 2007 (Black Style)")},
        {217, QStringLiteral("Office 2007 (Silver Style)")},
        {218, QStringLiteral("Office 2007 (Aqua Style)")},
        {219, QStringLiteral("Windows 7")},
    };
}

int NormalizeLook(int id)
{
    // Looks() builds a new list on each call, and the ids are matched one by one.
    for (const LookInfo& l : Looks())
        if (l.id == id)
            return id;
    // Any id that is not listed falls back to 215.
    return 215;
}

QString LookStyleName(int id)
{
    // The classic look keeps the plain Windows style; every other look is Fusion with its own colours.
    return NormalizeLook(id) == 205 ? QStringLiteral("Windows") : QStringLiteral("Fusion");
}

namespace {
QPalette makePalette(QColor window, QColor base, QColor text, QColor button, QColor highlight, QColor highlightText)
{
    QPalette p;
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    // Each look supplies six colours, and the rest are derived here. Alternate rows are the window
    // colour 4% lighter.
    p.setColor(QPalette::AlternateBase, window.lighter(104));
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::red);
    p.setColor(QPalette::Highlight, highlight);
    p.setColor(QPalette::HighlightedText, highlightText);
    // Bevel shades come from the button colour: lighter(150) is 1.5 times as bright, and
    // darker(300) is a third as bright.
    p.setColor(QPalette::Light, button.lighter(150));
    p.setColor(QPalette::Midlight, button.lighter(120));
    p.setColor(QPalette::Mid, button.darker(130));
    p.setColor(QPalette::Dark, button.darker(160));
    p.setColor(QPalette::Shadow, button.darker(300));
    p.setColor(QPalette::PlaceholderText, text.lighter(160));
    // Greyed-out text sits between the text and the background, so it reads as disabled on light and dark looks
    // alike (QColor::lighter() leaves black black).
    const auto between = [](const QColor& a, const QColor& b) {
        // Each channel is averaged with integer division: black text on a white base gives (127,
        // 127, 127).
        return QColor((a.red() + b.red()) / 2, (a.green() + b.green()) / 2, (a.blue() + b.blue()) / 2);
    };
    p.setColor(QPalette::Disabled, QPalette::Text, between(text, base));
    p.setColor(QPalette::Disabled, QPalette::WindowText, between(text, window));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, between(text, button));
    // Disabled fields take the window colour, so they no longer look editable.
    p.setColor(QPalette::Disabled, QPalette::Base, window);
    return p;
}
}  // namespace

QPalette LookPalette(int id)
{
    const QColor black(0, 0, 0);
    const QColor white(255, 255, 255);
    // Each case passes window, base, text, button, highlight and highlighted text, in
    // makePalette's order.
    switch (NormalizeLook(id)) {
    case 205:
        return makePalette(QColor(212, 208, 200), white, black, QColor(212, 208, 200), QColor(10, 36, 106), white);
    case 206:
        return makePalette(QColor(236, 233, 216), white, black, QColor(219, 216, 209), QColor(182, 189, 210), black);
    case 207:
        return makePalette(QColor(236, 233, 216), white, black, QColor(244, 243, 238), QColor(49, 106, 197), white);
    case 208:
        return makePalette(QColor(195, 218, 249), white, black, QColor(221, 236, 254), QColor(255, 238, 194), black);
    case 209:
        return makePalette(QColor(238, 237, 229), white, black, QColor(246, 245, 240), QColor(193, 210, 238), black);
    case 210:
        return makePalette(QColor(233, 236, 238), white, black, QColor(242, 244, 247), QColor(51, 153, 255), white);
    case 216: {
        // The one dark look: light text on dark grey, with black text on its highlight.
        QPalette p = makePalette(QColor(68, 68, 68), QColor(48, 48, 48), QColor(235, 235, 235), QColor(83, 83, 83),
                                 QColor(255, 213, 120), black);
        return p;
    }
    case 217:
        return makePalette(QColor(221, 224, 231), white, black, QColor(234, 236, 241), QColor(255, 226, 148), black);
    case 218:
        return makePalette(QColor(204, 227, 239), white, black, QColor(225, 240, 248), QColor(255, 226, 148), black);
    case 219:
        return makePalette(QColor(240, 240, 240), white, black, QColor(225, 225, 225), QColor(0, 120, 215), white);
    case 215:
    default:
        // Reached for 215 and, through NormalizeLook, for every unknown id. This look uses dark
        // blue text instead of black.
        return makePalette(QColor(191, 219, 255), white, QColor(21, 66, 139), QColor(214, 232, 255),
                           QColor(255, 213, 120), black);
    }
}

void ApplyLook(int id)
{
    const QString styleName = LookStyleName(id);
    // Style names are compared ignoring case, and the style is replaced only when it would change.
    if (QApplication::style()->name().compare(styleName, Qt::CaseInsensitive) != 0) {
        // A name the factory does not know gives null, and the current style stays.
        if (QStyle* style = QStyleFactory::create(styleName))
            QApplication::setStyle(style);
    }
    // The palette is set after the style and on every call, so switching between two Fusion looks
    // still changes the colours.
    QApplication::setPalette(LookPalette(id));
}
