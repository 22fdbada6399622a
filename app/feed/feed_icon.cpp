/*
 * Draws named line icons by building a QPainterPath on a 24 × 24 grid for each known base name and
 * scaling it into the largest square that fits the item, centred. A name ending in "-filled"
 * paints the same shape solid and then outlines it, "more" is always solid, and any other name is
 * drawn as a stroked outline. An unknown name gives an empty path, and nothing is painted for it.
 * setName and setColor act only when the value differs: they schedule a repaint and emit the
 * single changed signal.
 */
#include "feed_icon.h"

#include <QPainter>
#include <QPainterPath>

namespace kovra {

namespace {

// Every shape is laid out on a 24 × 24 grid and scaled to the item.
QPainterPath hand()
{
    // The hand is one closed outline running from the wrist corner at (8, 10) up to the thumb tip
    // near y 3.2, out to the finger edge near x 21 and down to the base at y 21; closeSubpath
    // draws the straight wrist edge back to the start.
    QPainterPath path;
    path.moveTo(8, 10);
    path.lineTo(11.5, 3.2);
    path.quadTo(14.6, 3.6, 13.8, 6.6);
    path.lineTo(13, 9.6);
    path.lineTo(19.4, 9.6);
    path.quadTo(21.6, 9.8, 21.1, 12);
    path.lineTo(19.4, 19.2);
    path.quadTo(18.9, 21, 17, 21);
    path.lineTo(8, 21);
    path.closeSubpath();
    // A separate rectangle spans x 2.5–6 and y 10–21, so a 2-unit gap stays between it and the
    // hand's left edge at x 8.
    path.addRect(2.5, 10, 3.5, 11);
    return path;
}

// Draws a head circle of radius 3.6 and a shoulder arc whose ends at y 20.5 are joined by
// closeSubpath, plus a horizontal stroke from x 16.5 to x 22 at y 10 that serves as a minus sign.
QPainterPath person(bool add)
{
    QPainterPath path;
    path.addEllipse(QPointF(9, 7.5), 3.6, 3.6);
    path.moveTo(2.5, 20.5);
    path.cubicTo(2.5, 14.2, 15.5, 14.2, 15.5, 20.5);
    path.closeSubpath();
    path.moveTo(16.5, 10);
    path.lineTo(22, 10);
    // For "add", a vertical stroke centred on the minus turns it into a plus. Its x of 19.25 is
    // the midpoint of 16.5 and 22, and its run from y 7.25 to 12.75 is 5.5 long, the same length
    // as the horizontal arm.
    if (add) {
        path.moveTo(19.25, 7.25);
        path.lineTo(19.25, 12.75);
    }
    return path;
}

// Shared shapes return early from their branch; the rest fill the local path. A name with no
// branch falls through to the empty path, which paint() takes to mean draw nothing.
QPainterPath shape(const QString &base)
{
    QPainterPath path;
    if (base == QLatin1String("thumb-up")) {
        return hand();
    } else if (base == QLatin1String("thumb-down")) {
        // Mirrors the thumb-up hand top to bottom so that each y becomes 24 − y. For example, the
        // thumb tip at y 3.2 lands at 20.8, which keeps the flipped shape inside the grid.
        QTransform flip;
        flip.translate(0, 24);
        flip.scale(1, -1);
        return flip.map(hand());
    } else if (base == QLatin1String("bookmark")) {
        path.moveTo(6, 3);
        path.lineTo(18, 3);
        path.lineTo(18, 21);
        path.lineTo(12, 16.5);
        path.lineTo(6, 21);
        path.closeSubpath();
    } else if (base == QLatin1String("person-add")) {
        return person(true);
    } else if (base == QLatin1String("person-remove")) {
        return person(false);
    } else if (base == QLatin1String("comment")) {
        path.addRoundedRect(3, 4, 18, 13, 3, 3);
        path.moveTo(7, 17);
        path.lineTo(7, 21);
        path.lineTo(11.5, 17);
    } else if (base == QLatin1String("expand")) {
        path.moveTo(6, 15);
        path.lineTo(12, 9);
        path.lineTo(18, 15);
    } else if (base == QLatin1String("more")) {
        // Three dots at y 5, 12 and 19 are 7 apart and centred on the grid's middle row.
        for (qreal y : {5.0, 12.0, 19.0})
            path.addEllipse(QPointF(12, y), 1.6, 1.6);
    } else if (base == QLatin1String("tune")) {
        // Every slider track spans x 3–21, and the knobs at x 15, 8 and 13 are staggered so no two
        // line up.
        for (const auto &[y, knob] : {std::pair{6.0, 15.0}, std::pair{12.0, 8.0}, std::pair{18.0, 13.0}}) {
            path.moveTo(3, y);
            path.lineTo(21, y);
            path.addEllipse(QPointF(knob, y), 2.2, 2.2);
        }
    } else if (base == QLatin1String("storefront")) {
        // The awning is a closed trapezoid and the walls below it are an open polyline. The door
        // rectangle spans x 10–14 and y 14–20 at the bottom centre.
        path.moveTo(3, 9.5);
        path.lineTo(4.8, 4);
        path.lineTo(19.2, 4);
        path.lineTo(21, 9.5);
        path.closeSubpath();
        path.moveTo(5, 9.5);
        path.lineTo(5, 20);
        path.lineTo(19, 20);
        path.lineTo(19, 9.5);
        path.addRect(10, 14, 4, 6);
    } else if (base == QLatin1String("bag")) {
        path.addRoundedRect(4.5, 8, 15, 13, 2, 2);
        path.moveTo(8.5, 8);
        // The handle is a cubic arc that rises above the bag body from its top edge at y 8.
        path.cubicTo(8.5, 2.5, 15.5, 2.5, 15.5, 8);
    } else if (base == QLatin1String("chevron-left")) {
        path.moveTo(15, 5);
        path.lineTo(8, 12);
        path.lineTo(15, 19);
    } else if (base == QLatin1String("chevron-right")) {
        path.moveTo(9, 5);
        path.lineTo(16, 12);
        path.lineTo(9, 19);
    } else if (base == QLatin1String("photo")) {
        // A frame with a hill and the sun.
        path.addRoundedRect(3, 5, 18, 14, 2.5, 2.5);
        path.moveTo(3.5, 17);
        path.lineTo(9, 11.5);
        path.lineTo(13, 15.5);
        path.lineTo(15.5, 13);
        path.lineTo(20.5, 18);
        path.addEllipse(QPointF(16, 9), 1.6, 1.6);
    } else if (base == QLatin1String("video")) {
        // A camera body and its lens cone.
        path.addRoundedRect(2.5, 6.5, 13, 11, 2.5, 2.5);
        path.moveTo(15.5, 10.5);
        path.lineTo(21.5, 7);
        path.lineTo(21.5, 17);
        path.lineTo(15.5, 13.5);
    } else if (base == QLatin1String("add-photo")) {
        // A camera with a plus in its upper corner.
        path.moveTo(15, 7);
        path.lineTo(4, 7);
        path.quadTo(2.5, 7, 2.5, 8.5);
        path.lineTo(2.5, 19);
        path.quadTo(2.5, 20.5, 4, 20.5);
        path.lineTo(18.5, 20.5);
        path.quadTo(20, 20.5, 20, 19);
        path.lineTo(20, 12);
        path.moveTo(6.5, 7);
        path.lineTo(8, 4.5);
        path.lineTo(11.5, 4.5);
        path.addEllipse(QPointF(11.25, 13.75), 3.6, 3.6);
        path.moveTo(19.5, 2.5);
        path.lineTo(19.5, 8.5);
        path.moveTo(16.5, 5.5);
        path.lineTo(22.5, 5.5);
    } else if (base == QLatin1String("image-off") || base == QLatin1String("image-missing")) {
        // A frame crossed out: a picture that cannot be shown.
        path.addRoundedRect(3, 5, 18, 14, 2.5, 2.5);
        path.moveTo(3.5, 17);
        path.lineTo(9, 11.5);
        path.lineTo(12, 14.5);
        // The diagonal runs from corner to corner of the grid and so crosses the whole frame.
        path.moveTo(3, 3);
        path.lineTo(21, 21);
    } else if (base == QLatin1String("close")) {
        path.moveTo(6, 6);
        path.lineTo(18, 18);
        path.moveTo(18, 6);
        path.lineTo(6, 18);
    } else if (base == QLatin1String("arrow-back")) {
        // The shaft and the two arrowhead strokes meet at (4.5, 12).
        path.moveTo(20, 12);
        path.lineTo(4.5, 12);
        path.moveTo(10.5, 6);
        path.lineTo(4.5, 12);
        path.lineTo(10.5, 18);
    } else if (base == QLatin1String("delete")) {
        // A bin with its lid.
        path.moveTo(4, 6.5);
        path.lineTo(20, 6.5);
        path.moveTo(9.5, 6.5);
        path.lineTo(9.5, 3.5);
        path.lineTo(14.5, 3.5);
        path.lineTo(14.5, 6.5);
        path.moveTo(6, 6.5);
        path.lineTo(7.2, 20.5);
        path.lineTo(16.8, 20.5);
        path.lineTo(18, 6.5);
        path.moveTo(10, 10);
        path.lineTo(10, 17);
        path.moveTo(14, 10);
        path.lineTo(14, 17);
    }
    return path;
}

}

FeedIcon::FeedIcon(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    // The implicit size equals the grid, so an item left at its default size draws the shapes at
    // scale 1.
    setAntialiasing(true);
    setImplicitSize(24, 24);
}

void FeedIcon::setName(const QString &name)
{
    // Returning on an equal value skips both the repaint and the changed signal. The color setter
    // follows the same rule.
    if (name == m_name)
        return;
    m_name = name;
    update();
    Q_EMIT changed();
}

void FeedIcon::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
    Q_EMIT changed();
}

void FeedIcon::paint(QPainter *painter)
{
    // Splits the name into its base shape and its style: "thumb-up-filled" gives base "thumb-up"
    // by chopping the 7 characters of "-filled".
    const bool filled = m_name.endsWith(QLatin1String("-filled"));
    const QString base = filled ? m_name.chopped(int(qstrlen("-filled"))) : m_name;
    const QPainterPath path = shape(base);
    // Returning before any painter state is set leaves the painter untouched for an unknown name.
    if (path.isEmpty())
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    // For a 40 × 30 item, side is 30, the origin moves by (5, 0) and the scale is 1.25, so the
    // grid fills a centred 30 × 30 square.
    const qreal side = qMin(width(), height());
    painter->translate((width() - side) / 2, (height() - side) / 2);
    painter->scale(side / 24, side / 24);
    // Dots are always solid; everything else is a line drawing unless filled.
    if (filled || base == QLatin1String("more")) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(m_color);
        painter->drawPath(path);
        if (!filled)
            return;
    }
    // The width is in grid units and scales with the painter: 1.8 pixels at a side of 24 and 3.6
    // at 48.
    QPen pen(m_color, 1.8);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(path);
}

}
