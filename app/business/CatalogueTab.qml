import QtQuick
import Kovra.Business
import Kovra.Core
import Kovra.Theme

// "Товары" of a warehouse: the actions the role allows, then every product
// as an owner's card.
Column {
    id: tab
    required property BusinessHome screen
    spacing: 12

    Flow {
        width: parent.width
        spacing: 8
        KovraButton {
            visible: tab.screen.canEdit || tab.screen.canSell
            primary: false
            text: "▦  Импорт Excel"
            Accessible.name: "Импорт Excel"
            onClicked: tab.screen.openImport()
        }
        KovraButton {
            visible: tab.screen.canEdit
            text: "+  Новый товар"
            Accessible.name: "Новый товар"
            enabled: !tab.screen.busy
            onClicked: tab.screen.newProduct()
        }
        KovraButton {
            primary: false
            text: "▥  Найти по коду"
            Accessible.name: "Найти по коду"
            enabled: !tab.screen.busy
            onClicked: tab.screen.lookup()
        }
        KovraButton {
            visible: tab.screen.canEdit
            primary: false
            text: "Приход"
            enabled: !tab.screen.busy
            onClicked: tab.screen.stockOperation("receipt")
        }
        KovraButton {
            visible: tab.screen.canSell
            primary: false
            text: "Отгрузка"
            enabled: !tab.screen.busy
            onClicked: tab.screen.stockOperation("shipment")
        }
    }
    KovraText {
        visible: tab.screen.products.count === 0
        width: parent.width
        muted: true
        text: "Товаров ещё нет. Добавьте карточку и оформите приход."
    }
    ProductCatalogGrid {
        id: grid
        width: parent.width
        height: contentHeight
        interactive: false
        model: tab.screen.products
        delegate: Item {
            id: cell
            required property var record
            required property int index
            width: grid.cellWidth
            height: grid.cellHeight
            ProductCatalogCard {
                width: grid.cellSide
                height: grid.cellHeight - 8
                product: cell.record
                api: tab.screen.api
                ownerMode: true
                onOpen: tab.screen.openProductAt(cell.index)
            }
        }
    }
}
