import QtQuick
import QtQuick.Templates as T
import Kovra.Feed
import Kovra.Media
import Kovra.Theme

// A product as buyers see it: its photo, description, price per unit and
// stock, and "В корзину" when this account may order it.
Item {
    id: view
    required property PublicProductDialog viewState

KovraDialog {
    id: dialog
    readonly property PublicProductDialog state: view.viewState
    parent: T.Overlay.overlay
    title: state.title
    width: 420 + leftPadding + rightPadding
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
    visible: true
    onRejected: state.close()

    contentItem: Column {
        spacing: 14
        ProductImage {
            visible: dialog.state.hasPhoto
            anchors.horizontalCenter: parent.horizontalCenter
            width: 260
            height: visible ? 220 : 0
            api: dialog.state.api
            product: dialog.state.hasPhoto ? dialog.state.product : ({})
        }
        KovraText {
            width: parent.width
            wrapMode: Text.Wrap
            lineHeight: 1.2
            text: dialog.state.details
        }
    }

    footer: Row {
        spacing: 10
        layoutDirection: Qt.RightToLeft
        leftPadding: 22
        rightPadding: 22
        bottomPadding: 20
        topPadding: 8
        KovraButton {
            text: "В корзину"
            enabled: dialog.state.canAdd
            onClicked: dialog.state.addToCart()
        }
        KovraButton {
            text: "Закрыть"
            primary: false
            onClicked: dialog.state.close()
        }
    }
}
}
