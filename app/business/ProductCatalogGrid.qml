import QtQuick
import Kovra.Business

// Products in 2 to 5 columns by width; cells are built lazily, all of one
// height, from a list model updated in place.
GridView {
    id: grid
    property real textScale: 1.0
    readonly property int columnCount: ProductCards.columns(width)
    // Each cell carries its gap on the right, so that exactly columnCount fit.
    readonly property real cellSide: (width - columnCount * 8) / columnCount
    cellWidth: cellSide + 8
    cellHeight: ProductCards.cellHeight(width, columnCount, textScale) + 8
    reuseItems: true
}
