/*
 * Draws the four status pictures with QPainter into transparent pixmaps and caches them.
 * StatusPicturePixmap builds a key from picture and size, returns the cached pixmap when one
 * exists, and otherwise paints the programmer or driver figure, each finished with a tick or cross
 * badge, then stores the result. All geometry is a fraction of the target rectangle, so a figure
 * scales with the requested size. The cache is a function-level static that only grows, one entry
 * per picture and size asked for.
 */
#include "gui/controls/StatusPictures.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>

namespace {

const QColor kGreen(93, 173, 76);
const QColor kRed(220, 50, 47);
const QColor kBody(70, 78, 92);
const QColor kBodyLight(120, 130, 146);

// A small round badge in the lower right corner: a tick for a live link, a cross for a missing one.
void drawBadge(QPainter& p, const QRectF& r, bool ok)
{
    // The badge side is 42% of the width, about 20 px for a 48 px picture, placed in the lower
    // right corner; its outline and mark widths scale from that side.
    const qreal d = r.width() * 0.42;
    const QRectF badge(r.right() - d, r.bottom() - d, d, d);
    p.setPen(QPen(Qt::white, d * 0.08));
    p.setBrush(ok ? kGreen : kRed);
    p.drawEllipse(badge);
    QPen mark(Qt::white, d * 0.14, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(mark);
    p.setBrush(Qt::NoBrush);
    const QPointF c = badge.center();
    const qreal s = d * 0.22;
    if (ok) {
        QPainterPath tick;
        tick.moveTo(c + QPointF(-s, 0));
        tick.lineTo(c + QPointF(-s * 0.25, s * 0.75));
        tick.lineTo(c + QPointF(s * 1.05, -s * 0.7));
        p.drawPath(tick);
    } else {
        p.drawLine(c + QPointF(-s, -s), c + QPointF(s, s));
        p.drawLine(c + QPointF(-s, s), c + QPointF(s, -s));
    }
}

// The programmer: a box with a display window and a USB plug on a cable at the top;
// a detached plug hangs apart from its socket.
void drawProgrammer(QPainter& p, const QRectF& r, bool attached)
{
    const qreal w = r.width();
    const qreal h = r.height();
    // The box spans 38% to 88% of the height, leaving the top 38% for the cable and plug.
    const QRectF box(r.left() + w * 0.12, r.top() + h * 0.38, w * 0.62, h * 0.5);
    p.setPen(QPen(kBody.darker(130), w * 0.03));
    p.setBrush(kBody);
    p.drawRoundedRect(box, w * 0.06, w * 0.06);
    p.setPen(Qt::NoPen);
    p.setBrush(kBodyLight);
    p.drawRoundedRect(
        QRectF(box.left() + box.width() * 0.15, box.top() + box.height() * 0.18, box.width() * 0.7, box.height() * 0.3),
        w * 0.02, w * 0.02);
    // Cable from the box to the plug.
    const qreal cableX = box.center().x();
    // A detached plug and the end of its cable drop together by 8% of the height (about 4 px at 48
    // px), opening a space below the dashed socket line drawn at 4%.
    const qreal gap = attached ? 0.0 : h * 0.08;
    p.setPen(QPen(kBody.darker(130), w * 0.05, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(cableX, box.top()), QPointF(cableX, r.top() + h * 0.24 + gap));
    // USB plug.
    const QRectF plug(cableX - w * 0.1, r.top() + h * 0.06 + gap, w * 0.2, h * 0.18);
    p.setPen(QPen(kBody.darker(130), w * 0.02));
    p.setBrush(QColor(200, 204, 210));
    p.drawRect(plug);
    p.setBrush(kBody);
    p.drawRect(QRectF(plug.left() + plug.width() * 0.25, plug.top() + plug.height() * 0.2, plug.width() * 0.5,
                      plug.height() * 0.3));
    if (!attached) {
        // The socket the plug should sit in.
        p.setPen(QPen(kBodyLight, w * 0.03, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        p.drawLine(QPointF(plug.left() - w * 0.04, r.top() + h * 0.04),
                   QPointF(plug.right() + w * 0.04, r.top() + h * 0.04));
    }
    drawBadge(p, r, attached);
}

// The LED driver: a long flat housing with an LED symbol and its output lead.
void drawDriver(QPainter& p, const QRectF& r, bool connected)
{
    const qreal w = r.width();
    const qreal h = r.height();
    const QRectF body(r.left() + w * 0.06, r.top() + h * 0.3, w * 0.72, h * 0.34);
    p.setPen(QPen(kBody.darker(130), w * 0.03));
    p.setBrush(QColor(236, 238, 242));
    p.drawRoundedRect(body, w * 0.04, w * 0.04);
    // Cooling ribs.
    p.setPen(QPen(kBodyLight, w * 0.02));
    for (int i = 1; i <= 3; ++i) {
        // The three ribs sit at 18%, 26% and 34% of the housing width.
        const qreal x = body.left() + body.width() * (0.1 + 0.08 * i);
        p.drawLine(QPointF(x, body.top() + body.height() * 0.2), QPointF(x, body.bottom() - body.height() * 0.2));
    }
    // LED symbol: a triangle with a bar, lit when connected.
    const QPointF c(body.left() + body.width() * 0.68, body.center().y());
    const qreal s = body.height() * 0.28;
    QPainterPath led;
    led.moveTo(c + QPointF(-s, -s));
    led.lineTo(c + QPointF(-s, s));
    led.lineTo(c + QPointF(s * 0.8, 0));
    led.closeSubpath();
    p.setPen(QPen(kBody, w * 0.02));
    // The triangle is filled amber when connected and grey otherwise; the bar drawn at its tip
    // completes the diode symbol.
    p.setBrush(connected ? QColor(255, 200, 40) : kBodyLight);
    p.drawPath(led);
    p.drawLine(c + QPointF(s * 0.8, -s), c + QPointF(s * 0.8, s));
    // Lead towards the programmer.
    p.setPen(QPen(kBody.darker(130), w * 0.04, Qt::SolidLine, Qt::RoundCap));
    const qreal y = body.center().y();
    // A connected lead runs unbroken to the right edge; a disconnected one is drawn as two short
    // stubs with a gap between them.
    if (connected) {
        p.drawLine(QPointF(body.right(), y), QPointF(r.right() - w * 0.02, y));
    } else {
        p.drawLine(QPointF(body.right(), y), QPointF(body.right() + w * 0.08, y));
        p.drawLine(QPointF(r.right() - w * 0.1, y), QPointF(r.right() - w * 0.02, y));
    }
    drawBadge(p, r, connected);
}

}  // namespace

QPixmap StatusPicturePixmap(StatusPicture picture, const QSize& size)
{
    static QHash<quint64, QPixmap> cache;
    // The picture occupies the bits from 40 up, with width and height masked to 20 bits each below
    // it; for a 48×48 picture the low 40 bits are 48<<20 | 48.
    const quint64 key = (static_cast<quint64>(picture) << 40) | (static_cast<quint64>(size.width() & 0xFFFFF) << 20)
                        | static_cast<quint64>(size.height() & 0xFFFFF);
    auto it = cache.constFind(key);
    if (it != cache.constEnd())
        return *it;
    // An invalid or empty size is drawn at 48×48, but the result is still cached under the key of
    // the size that was requested.
    QPixmap pixmap(size.isValid() && !size.isEmpty() ? size : QSize(48, 48));
    pixmap.fill(Qt::transparent);
    {
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r(0, 0, pixmap.width(), pixmap.height());
        switch (picture) {
        case StatusPicture::ProgrammerAttached:
            drawProgrammer(p, r, true);
            break;
        case StatusPicture::ProgrammerDetached:
            drawProgrammer(p, r, false);
            break;
        case StatusPicture::DriverConnected:
            drawDriver(p, r, true);
            break;
        case StatusPicture::DriverDisconnected:
            drawDriver(p, r, false);
            break;
        }
    }
    cache.insert(key, pixmap);
    return pixmap;
}
