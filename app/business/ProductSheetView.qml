import QtQuick
import QtQuick.Templates as T
import Kovra.Business
import Kovra.Media
import Kovra.Theme

// The owner's product sheet: name, description, the product's lines and the
// actions the role allows; each action closes the sheet first.
Item {
    id: view
    required property ProductSheet viewState

    // A bottom sheet: full width, its top corners rounded, over a dimmed page.
    T.Popup {
        id: sheet
        parent: T.Overlay.overlay
        visible: true
        modal: true
        closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
        width: parent ? parent.width : 800
        height: Math.min(column.implicitHeight + topPadding + bottomPadding, (parent ? parent.height : 800) - 80)
        y: (parent ? parent.height : 800) - height
        topPadding: 20
        leftPadding: Math.max(22, (width - 1100) / 2)
        rightPadding: leftPadding
        bottomPadding: 22
        onClosed: view.viewState.close()
        background: Item {
            clip: true
            IndustrialShape {
                width: parent.width
                height: parent.height + 20
                radius: 16
                fill: KovraTheme.surface
                outline: KovraTheme.outline
                outlineWidth: 0.7
            }
        }
        T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.55) }

        contentItem: Flickable {
            contentWidth: width
            contentHeight: column.implicitHeight
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            Column {
                id: column
                width: parent.width
                spacing: 8
                Row {
                    width: parent.width
                    KovraHeading {
                        width: parent.width - closeButton.width
                        text: view.viewState.title
                        wrapMode: Text.Wrap
                    }
                    KovraIconButton {
                        id: closeButton
                        glyph: "✕"
                        toolTip: "Закрыть"
                        onClicked: view.viewState.close()
                    }
                }
                ProductImage {
                    visible: view.viewState.hasPhoto
                    width: parent.width
                    height: visible ? 220 : 0
                    api: view.viewState.api
                    product: view.viewState.product
                }
                KovraTextButton {
                    visible: view.viewState.canEdit
                    text: "▣  Фото товара"
                    Accessible.name: "Фото товара"
                    onClicked: view.viewState.choose("photo")
                }
                KovraText {
                    width: parent.width
                    visible: text.length > 0
                    wrapMode: Text.Wrap
                    text: view.viewState.description
                }
                Repeater {
                    model: view.viewState.lines
                    delegate: KovraText {
                        required property string modelData
                        text: modelData
                    }
                }
                Flow {
                    width: parent.width
                    spacing: 6
                    KovraTextButton {
                        visible: view.viewState.canEdit
                        text: "✎ Изменить"
                        Accessible.name: "Изменить"
                        onClicked: view.viewState.choose("edit")
                    }
                    KovraTextButton {
                        text: "▦ Коды и QR"
                        Accessible.name: "Коды и QR"
                        onClicked: view.viewState.choose("codes")
                    }
                    KovraTextButton {
                        visible: view.viewState.canEdit
                        text: "Приход"
                        onClicked: view.viewState.choose("receipt")
                    }
                    KovraTextButton {
                        visible: view.viewState.canSell
                        text: "Отгрузить"
                        onClicked: view.viewState.choose("shipment")
                    }
                }
            }
        }
    }
}
