#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace kovra {

// A rounded rectangle with a fill (plain or a vertical two-stop gradient), an
// outline, and the inner highlight of the industrial look: a thin white line
// inset by one pixel along the top 45 % of the shape.
class IndustrialShape : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal radius MEMBER m_radius NOTIFY changed)
    Q_PROPERTY(QColor fill MEMBER m_fill NOTIFY changed)
    Q_PROPERTY(QColor fillBottom MEMBER m_fillBottom NOTIFY changed)
    Q_PROPERTY(QColor outline MEMBER m_outline NOTIFY changed)
    Q_PROPERTY(qreal outlineWidth MEMBER m_outlineWidth NOTIFY changed)
    Q_PROPERTY(QColor overlay MEMBER m_overlay NOTIFY changed)

public:
    explicit IndustrialShape(QQuickItem *parent = nullptr);
    void paint(QPainter *painter) override;

Q_SIGNALS:
    void changed();

private:
    qreal m_radius = 12;
    QColor m_fill = Qt::transparent;
    QColor m_fillBottom; // invalid: plain fill
    QColor m_outline = QColor::fromRgba(0xFF454039);
    qreal m_outlineWidth = 0.8;
    QColor m_overlay = Qt::transparent; // pressed or hovered tint over the fill
};

// The input outline: a shadow inside the top edge (black, 38 %, 3 wide),
// then the ordinary outline with its width and colour for the input's state.
class IndustrialInputBorder : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal radius MEMBER m_radius NOTIFY changed)
    Q_PROPERTY(QColor fill MEMBER m_fill NOTIFY changed)
    Q_PROPERTY(QColor outline MEMBER m_outline NOTIFY changed)
    Q_PROPERTY(qreal outlineWidth MEMBER m_outlineWidth NOTIFY changed)

public:
    explicit IndustrialInputBorder(QQuickItem *parent = nullptr);
    void paint(QPainter *painter) override;

Q_SIGNALS:
    void changed();

private:
    qreal m_radius = 12;
    QColor m_fill = QColor::fromRgba(0xFF101416);
    QColor m_outline = QColor::fromRgba(0xFF454039);
    qreal m_outlineWidth = 0.8;
};

// The shared panel: a soft shadow (black 30 %, 4 down, blur 12), a diagonal
// gradient through the three panel greys and a 0.8 outline. The shadow is
// drawn inside the item's margins, so the item is larger than the panel by
// `shadowMargin` on every side.
class IndustrialPanel : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal radius MEMBER m_radius NOTIFY changed)
    Q_PROPERTY(qreal shadowMargin READ shadowMargin CONSTANT)

public:
    explicit IndustrialPanel(QQuickItem *parent = nullptr);
    void paint(QPainter *painter) override;
    static qreal shadowMargin() { return 16; }

Q_SIGNALS:
    void changed();

private:
    qreal m_radius = 14;
};

// A gold arc for the busy spinner, drawn smooth at any size.
class BusyArc : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color MEMBER m_color NOTIFY changed)
    Q_PROPERTY(qreal lineWidth MEMBER m_lineWidth NOTIFY changed)

public:
    explicit BusyArc(QQuickItem *parent = nullptr);
    void paint(QPainter *painter) override;

Q_SIGNALS:
    void changed();

private:
    QColor m_color = QColor::fromRgba(0xFFCCA35B);
    qreal m_lineWidth = 3.5;
};

}
