import QtQuick
import Kovra.Business

// The storefront's grid and cards alone, for frame times while scrolling.
Rectangle {
    id: probe
    required property StorefrontModel products
    property alias grid: grid
    color: "#0b0f10"
    ProductCatalogGrid {
        id: grid
        anchors.fill: parent
        anchors.margins: 12
        model: probe.products
        delegate: Item {
            id: cell
            required property var record
            width: grid.cellWidth
            height: grid.cellHeight
            ProductCatalogCard {
                width: grid.cellSide
                height: grid.cellHeight - 8
                product: cell.record
                ownerMode: true
            }
        }
    }
}
