/*
 * Computes the share of an item shown in its window by intersecting its scene rectangle with the
 * window and with each clipping ancestor.
 */
#include "visible_fraction.h"

#include <QQuickItem>
#include <QQuickWindow>

namespace kovra {

double visibleFraction(const QQuickItem *item)
{
    if (!item || !item->isVisible() || item->width() <= 0 || item->height() <= 0)
        return 0;
    const QQuickWindow *window = item->window();
    if (!window || !window->isVisible())
        return 0;
    const QRectF whole = item->mapRectToScene(item->boundingRect());
    QRectF seen = whole & QRectF(0, 0, window->width(), window->height());
    for (const QQuickItem *parent = item->parentItem(); parent && !seen.isEmpty(); parent = parent->parentItem()) {
        if (parent->clip())
            seen &= parent->mapRectToScene(parent->boundingRect());
    }
    if (seen.isEmpty())
        return 0;
    // For example, a 100x200 item whose lower half is cut by a list viewport gives 100*100 /
    // (100*200) = 0.5.
    return (seen.width() * seen.height()) / (whole.width() * whole.height());
}

}
