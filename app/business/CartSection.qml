import QtQuick
import QtQuick.Templates as T
import Kovra.Business
import Kovra.Commerce
import Kovra.Theme

// "Корзины": the account's own carts as a buyer, one card each in the
// service's order.
Flickable {
    id: section
    required property BusinessHome screen
    required property CompactChrome chrome
    property real topPadding: 60
    property real lastY: 0

    contentWidth: width
    contentHeight: column.implicitHeight + topPadding + 64
    boundsBehavior: Flickable.StopAtBounds
    clip: true
    T.ScrollBar.vertical: KovraScrollBar {}
    onContentYChanged: {
        const overscroll = contentY < 0 || contentY > Math.max(0, contentHeight - height)
        chrome.scrolled(contentY, contentY - lastY, overscroll)
        lastY = contentY
    }

    Column {
        id: column
        width: Math.min(1100, section.width - 24)
        x: (section.width - width) / 2
        y: section.topPadding
        spacing: 14

        KovraHeading {
            width: parent.width
            text: "Мои корзины"
        }
        KovraText {
            width: parent.width
            muted: true
            text: "Отправка корзины — заявка магазину. Остатки меняются только после подтверждения отгрузки сотрудником магазина. Онлайн-оплата не реализована."
        }
        KovraText {
            width: parent.width
            visible: !section.screen.carts.hasOwnCarts
            text: "Добавьте товары из общего поиска."
        }
        Repeater {
            model: section.screen.carts.ownCarts
            delegate: CartCard {
                id: cartCard
                required property string cartId
                width: column.width
                busy: section.screen.busy
                onEditLine: (productId) => section.screen.changeCartLine(cartCard.cartId, productId)
                onSend: section.screen.submitCart(cartCard.cartId)
                onReprice: section.screen.repriceCart(cartCard.cartId)
            }
        }
    }
}
