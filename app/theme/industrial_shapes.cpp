/*
 * Paints the theme's custom QML items with QPainter: a rounded shape with fill, tint, outline and
 * top highlight, an input border with a shadow inside its top edge, a panel with a layered drop
 * shadow, and a spinner arc. In each constructor the item's changed signal, which notifies every
 * one of its properties, is connected to update(), so setting any property from QML schedules a
 * repaint. All four keep their strokes inside the item's bounds, three of them through strokeRect.
 */
#include "industrial_shapes.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace kovra {

namespace {


// A stroke is centred on its path, so the rect is pulled in by half the pen width; bounds
// 0,0,100×40 with width 0.8 give 0.4,0.4,99.2×39.2, and the outline lands fully inside the item.
QRectF strokeRect(const QRectF &bounds, qreal width)
{
    const qreal half = width / 2;
    return bounds.adjusted(half, half, -half, -half);
}

}

IndustrialShape::IndustrialShape(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    connect(this, &IndustrialShape::changed, this, [this] { update(); });
}

void IndustrialShape::paint(QPainter *painter)
{
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(0, 0, width(), height());
    // Fill, overlay and outline all use this one inset rect, so their edges coincide.
    const QRectF shape = strokeRect(bounds, m_outlineWidth);

    if (m_fillBottom.isValid()) {
        // The gradient spans the whole item height rather than the inset shape, so fill sits at y
        // 0 and fillBottom at the item's bottom edge.
        QLinearGradient gradient(0, 0, 0, height());
        gradient.setColorAt(0, m_fill);
        gradient.setColorAt(1, m_fillBottom);
        painter->setBrush(gradient);
    } else {
        painter->setBrush(m_fill);
    }
    painter->setPen(Qt::NoPen);
    painter->drawRoundedRect(shape, m_radius, m_radius);
    // The overlay is a second pass over the fill, so a translucent tint blends with whatever fill
    // lies beneath it; a fully transparent overlay is skipped.
    if (m_overlay.alpha() > 0) {
        painter->setBrush(m_overlay);
        painter->drawRoundedRect(shape, m_radius, m_radius);
    }

    if (m_outlineWidth > 0 && m_outline.alpha() > 0) {
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(m_outline, m_outlineWidth));
        painter->drawRoundedRect(shape, m_radius, m_radius);
    }

    painter->save();
    // The highlight is clipped to the top 45 % of the item; an item 40 high shows it only in the
    // top 18 pixels.
    painter->setClipRect(QRectF(0, 0, width(), height() * 0.45));
    // The highlight pen is white at alpha qRound(11.475) = 11, 0.6 wide.
    painter->setPen(QPen(QColor(255, 255, 255, qRound(255 * 0.045)), 0.6));
    painter->setBrush(Qt::NoBrush);
    const QRectF inset = shape.adjusted(1, 1, -1, -1);
    // The radius shrinks by one along with the rect so the highlight follows the corner curve; it
    // is clamped at zero for radii below one.
    const qreal innerRadius = qMax<qreal>(0, m_radius - 1);
    painter->drawRoundedRect(inset, innerRadius, innerRadius);
    painter->restore();
}

IndustrialInputBorder::IndustrialInputBorder(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    connect(this, &IndustrialInputBorder::changed, this, [this] { update(); });
}

void IndustrialInputBorder::paint(QPainter *painter)
{
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF shape = strokeRect(QRectF(0, 0, width(), height()), m_outlineWidth);
    QPainterPath rounded;
    rounded.addRoundedRect(shape, m_radius, m_radius);

    painter->fillPath(rounded, m_fill);
    painter->save();
    // Clipping to the rounded path makes the 3-wide line bend with the corners, and the half of it
    // lying above the top edge is cut off, leaving 1.5 pixels of shadow inside.
    painter->setClipPath(rounded);
    painter->setPen(QPen(QColor(0, 0, 0, qRound(255 * 0.38)), 3));
    painter->drawLine(QPointF(shape.left(), shape.top()), QPointF(shape.right(), shape.top()));
    painter->restore();

    // The outline is drawn last so it lies over the top shadow.
    painter->setPen(QPen(m_outline, m_outlineWidth));
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(rounded);
}

IndustrialPanel::IndustrialPanel(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    connect(this, &IndustrialPanel::changed, this, [this] { update(); });
}

void IndustrialPanel::paint(QPainter *painter)
{
    painter->setRenderHint(QPainter::Antialiasing);
    // The panel is the item shrunk by the margin of 16 on every side; a 200×100 item gives a panel
    // at 16,16 of 168×68.
    const qreal m = shadowMargin();
    const QRectF panel(m, m, width() - 2 * m, height() - 2 * m);
    // An item no larger than twice the margin leaves no panel, and nothing is painted.
    if (panel.width() <= 0 || panel.height() <= 0)
        return;

    // A blur of 12 approximated by concentric layers whose alpha adds up to
    // about 30 % at the panel's edge and fades out over the blur distance.
    painter->setPen(Qt::NoPen);
    const int layers = 12;
    // Layers go from the widest (i 12) to the narrowest, so the smaller ones stack on the larger
    // and alpha accumulates towards the panel edge.
    for (int i = layers; i >= 1; --i) {
        const qreal spread = i;
        // Each layer's alpha rises as its spread shrinks: 255 × 0.30 / 12 × 1.6 is 10.2, so i 12
        // gives qRound(10.2 / 13) = 1 and i 1 gives qRound(10.2 × 12 / 13) = 9.
        const int alpha = qRound(255 * 0.30 / layers * 1.6 * (1.0 - qreal(i) / (layers + 1)));
        painter->setBrush(QColor(0, 0, 0, alpha));
        // Every layer is moved 4 down and grown by half its spread on each side, and its radius
        // grows by the same amount so the corners stay concentric.
        painter->drawRoundedRect(panel.translated(0, 4).adjusted(-spread / 2, -spread / 2, spread / 2, spread / 2),
                                 m_radius + spread / 2, m_radius + spread / 2);
    }

    QLinearGradient gradient(panel.topLeft(), panel.bottomRight());
    gradient.setColorAt(0, QColor::fromRgba(0xFF202426));
    gradient.setColorAt(0.5, QColor::fromRgba(0xFF171B1D));
    gradient.setColorAt(1, QColor::fromRgba(0xFF121618));
    painter->setBrush(gradient);
    painter->setPen(QPen(QColor::fromRgba(0xFF454039), 0.8));
    // The panel body is painted over the shadow layers and covers the part of them beneath it; the
    // rect is inset by half the 0.8 pen.
    painter->drawRoundedRect(strokeRect(panel, 0.8), m_radius, m_radius);
}

BusyArc::BusyArc(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    connect(this, &BusyArc::changed, this, [this] { update(); });
}

void BusyArc::paint(QPainter *painter)
{
    painter->setRenderHint(QPainter::Antialiasing);
    QPen pen(m_color, m_lineWidth);
    pen.setCapStyle(Qt::RoundCap);
    painter->setPen(pen);
    // The inset is half the pen plus one pixel so the round caps stay inside the item; a 40×40
    // item with width 3.5 draws in the rect 2.75,2.75 of 34.5×34.5. The arc starts at twelve
    // o'clock and the negative span runs clockwise.
    const qreal inset = m_lineWidth / 2 + 1;
    // Qt angles are in sixteenths of a degree; three quarters of a turn.
    painter->drawArc(QRectF(inset, inset, width() - 2 * inset, height() - 2 * inset), 90 * 16, -270 * 16);
}

}
