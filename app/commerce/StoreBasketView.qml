import QtQuick
import QtQuick.Templates as T
import Kovra.Commerce
import Kovra.Theme

// "Корзина": every cart of the buyer, one card per shop; everything it shows
// and does comes from the basket's state.
Rectangle {
    id: view
    required property StoreBasket viewState
    readonly property StoreBasket basket: viewState
    color: KovraTheme.background
    focus: true
    Keys.onEscapePressed: basket.requestClose()

    Row {
        id: header
        x: 12
        y: 8
        height: 52
        spacing: 8
        KovraIconButton {
            anchors.verticalCenter: parent.verticalCenter
            glyph: "←"
            toolTip: "Назад"
            onClicked: view.basket.requestClose()
        }
        KovraHeading {
            anchors.verticalCenter: parent.verticalCenter
            text: "Корзина"
            font.pixelSize: 21
        }
    }

    KovraProgressBar {
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        height: 2
        visible: view.basket.busy
        indeterminate: true
    }

    ListView {
        id: list
        anchors.top: header.bottom
        anchors.topMargin: 8
        anchors.bottom: parent.bottom
        width: Math.min(760, view.width - 48)
        x: (view.width - width) / 2
        spacing: 12
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        T.ScrollBar.vertical: KovraScrollBar {}
        model: view.basket.carts

        header: Column {
            width: list.width
            spacing: 12
            bottomPadding: 12
            KovraText {
                width: parent.width
                visible: view.basket.error.length > 0
                color: KovraTheme.error
                text: view.basket.error
                Accessible.role: Accessible.AlertMessage
                Accessible.name: text
            }
            KovraText {
                width: parent.width
                muted: true
                text: "Отправка корзины — заявка магазину. Оплата здесь не выполняется. Остаток меняется после подтверждения магазином."
            }
            KovraText {
                visible: view.basket.empty
                text: "Корзина пока пуста"
            }
        }

        delegate: CartCard {
            id: cartCard
            required property string cartId
            width: list.width
            busy: view.basket.busy
            onEditLine: (productId) => view.basket.changeLine(cartCard.cartId, productId)
            onSend: view.basket.send(cartCard.cartId)
            onReprice: view.basket.acceptPrices(cartCard.cartId)
        }
    }
}
