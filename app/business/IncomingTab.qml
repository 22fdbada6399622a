import QtQuick
import Kovra.Business
import Kovra.Commerce
import Kovra.Theme

// "Заказы покупателей": the carts buyers sent to this object; a submitted
// one can be confirmed as shipped.
Column {
    id: tab
    required property BusinessHome screen
    readonly property Carts carts: screen.carts
    spacing: 12

    KovraText {
        width: parent.width
        muted: true
        text: "Корзина покупателя не меняет остаток до вашего подтверждения отгрузки. Оплата здесь не проводится."
    }
    KovraText {
        width: parent.width
        text: tab.carts.incomingCountLine
        font.weight: Font.DemiBold
    }
    Row {
        width: parent.width
        spacing: 8
        visible: tab.carts.incomingError.length > 0
        KovraText {
            width: parent.width - retry.width - 8
            anchors.verticalCenter: parent.verticalCenter
            color: KovraTheme.error
            text: tab.carts.incomingErrorLine
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }
        KovraTextButton {
            id: retry
            anchors.verticalCenter: parent.verticalCenter
            text: "Повторить"
            onClicked: tab.screen.refreshIncoming()
        }
    }
    KovraText {
        width: parent.width
        visible: tab.carts.showsNoIncoming
        text: "Подтверждённых покупателем корзин пока нет."
    }
    Repeater {
        model: tab.carts.incoming
        delegate: CartCard {
            id: cartCard
            required property string cartId
            width: tab.width
            busy: tab.screen.busy
            onConfirm: tab.screen.confirmShipment(cartCard.cartId)
        }
    }
}
