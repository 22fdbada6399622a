import QtQuick
import QtQuick.Templates as T
import Kovra.Business
import Kovra.Core
import Kovra.Media
import Kovra.Theme

// One product in a grid: picture or placeholder, name, price and stock, and
// the action row. In owner mode the catalogue status and the exact stock.
Rectangle {
    id: card
    required property var product
    // The client the product's photo is read with.
    property OrderApi api: null
    property bool ownerMode: false
    property bool canAddToCart: false
    property bool opensShop: false
    signal open()
    signal addToCart()
    signal openShop()

    readonly property bool online: ProductCards.inCatalogue(product)
    readonly property bool hasPhoto: ProductCards.hasPhoto(product)
    color: KovraTheme.surface
    radius: 10
    clip: true

    TapHandler { onTapped: card.open() }

    Column {
        width: parent.width
        Rectangle {
            width: card.width
            height: card.width
            gradient: Gradient {
                orientation: Gradient.Vertical
                GradientStop { position: 0; color: "#1c2426" }
                GradientStop { position: 1; color: "#0b0f10" }
            }
            ProductImage {
                anchors.fill: parent
                anchors.margins: 8
                visible: card.hasPhoto
                api: card.api
                product: card.hasPhoto ? card.product : ({})
            }
            Column {
                anchors.centerIn: parent
                visible: !card.hasPhoto
                spacing: 4
                Text { anchors.horizontalCenter: parent.horizontalCenter; text: "▦"; font.pixelSize: 26; color: KovraTheme.muted }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: card.product.sku ? card.product.sku : "Товар"
                    color: KovraTheme.muted
                    font.pixelSize: 12
                }
            }
            T.Button {
                visible: card.ownerMode
                x: 6
                y: 6
                implicitWidth: Math.max(44, badge.implicitWidth)
                implicitHeight: 44
                Accessible.name: "Статус каталога: " + ProductCards.catalogueStatus(card.product)
                contentItem: Item {}
                background: Rectangle {
                    id: badge
                    implicitWidth: badgeRow.implicitWidth + 12
                    height: 22
                    radius: 5
                    color: Qt.rgba(0, 0, 0, 0.6)
                    Row {
                        id: badgeRow
                        x: 6
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 5
                        Rectangle {
                            anchors.verticalCenter: parent.verticalCenter
                            width: 6
                            height: 6
                            radius: 3
                            color: card.online ? "#70BD8A" : "#929795"
                            opacity: dot.opacity
                            Behavior on opacity { NumberAnimation { duration: 550; easing.type: Easing.InOutQuad } }
                            CatalogStatusDot {
                                id: dot
                                online: card.online
                                onScreen: card.visible
                            }
                        }
                        Text {
                            text: card.online ? "Онлайн" : "Скрыт"
                            color: card.online ? "#a6e3b8" : "#c8cccb"
                            font.pixelSize: 11
                        }
                    }
                }
                KovraToolTip { visible: parent.hovered; text: ProductCards.catalogueStatus(card.product) }
            }
        }
        Text {
            x: 8
            width: card.width - 16
            height: 27
            text: card.product.name || ""
            color: KovraTheme.text
            font.pixelSize: 12
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
        Row {
            x: 8
            width: card.width - 16
            height: 14
            Text {
                width: parent.width * 3 / 5
                text: ProductCards.priceText(card.product)
                color: ProductCards.priced(card.product) ? KovraTheme.accent : KovraTheme.muted
                font.pixelSize: 11
                elide: Text.ElideRight
            }
            Text {
                width: parent.width * 2 / 5
                horizontalAlignment: Text.AlignRight
                text: ProductCards.stockText(card.product, card.ownerMode)
                color: KovraTheme.muted
                font.pixelSize: 11
                elide: Text.ElideRight
            }
        }
        Row {
            height: 44
            KovraTextButton {
                width: card.width - 44
                text: card.opensShop ? "В магазин" : "Подробнее"
                onClicked: card.opensShop ? card.openShop() : card.open()
                KovraToolTip {
                    visible: parent.hovered
                    text: card.opensShop ? "В магазин: " + (card.product.shop_name || "") : "Открыть товар"
                }
            }
            KovraIconButton {
                glyph: card.ownerMode ? "⋯" : "⊞"
                toolTip: card.ownerMode ? "Открыть товар" : "Добавить в корзину"
                enabled: card.ownerMode || card.canAddToCart
                onClicked: card.ownerMode ? card.open() : card.addToCart()
            }
        }
    }
}
