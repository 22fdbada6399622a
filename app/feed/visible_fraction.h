#pragma once

class QQuickItem;

namespace kovra {

// The share (0 to 1) of `item` that can be seen in its window: cut by the
// window's edges and by every clipping ancestor (a list's viewport), and 0
// when the item or an ancestor is hidden or the window is not shown.
double visibleFraction(const QQuickItem *item);

}
