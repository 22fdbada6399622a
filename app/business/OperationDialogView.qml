import QtQuick
import QtQuick.Templates as T
import Kovra.Business
import Kovra.Theme

// One receipt or shipment. A tap outside does not close it; once a draft
// exists the inputs stay frozen and only the confirmation can be repeated.
Item {
    id: view
    required property OperationDialog viewState

KovraDialog {
    id: dialog
    readonly property OperationDialog state: view.viewState
    parent: T.Overlay.overlay
    title: state.title
    width: 470
    visible: true
    closePolicy: T.Popup.NoAutoClose

    contentItem: Column {
        id: column
        spacing: 10
        KovraComboBox {
            width: column.width
            label: "Товар"
            model: dialog.state.productNames
            currentIndex: dialog.state.selectedIndex
            enabled: dialog.state.inputsEnabled
            onActivated: (index) => dialog.state.selectProduct(index)
        }
        KovraButton {
            primary: false
            width: column.width
            text: "▥  Выбрать товар по штрихкоду / QR"
            Accessible.name: "Выбрать товар по штрихкоду / QR"
            enabled: dialog.state.inputsEnabled
            onClicked: dialog.state.selectByCode()
        }
        KovraText {
            text: dialog.state.stockLine
        }
        KovraTextField {
            width: column.width
            label: dialog.state.quantityLabel
            text: dialog.state.quantityText
            inputMethodHints: Qt.ImhFormattedNumbersOnly
            enabled: dialog.state.inputsEnabled
            focus: true
            onTextEdited: dialog.state.quantityText = text
        }
        KovraTextField {
            width: column.width
            label: dialog.state.priceLabel
            text: dialog.state.priceText
            inputMethodHints: Qt.ImhFormattedNumbersOnly
            enabled: dialog.state.inputsEnabled
            onTextEdited: dialog.state.priceText = text
        }
        KovraTextField {
            width: column.width
            label: "Примечание"
            text: dialog.state.noteText
            enabled: dialog.state.inputsEnabled
            onTextEdited: dialog.state.noteText = text
        }
        KovraText {
            width: column.width
            wrapMode: Text.Wrap
            muted: true
            font.pixelSize: 12
            text: "Подтверждение сохранит операцию и изменит остаток. Оплата не проводится."
        }
        KovraText {
            width: column.width
            wrapMode: Text.Wrap
            visible: dialog.state.error.length > 0
            text: dialog.state.error
            color: KovraTheme.error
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
            text: dialog.state.confirmLabel
            enabled: !dialog.state.busy
            onClicked: dialog.state.confirm()
        }
        KovraTextButton {
            text: dialog.state.cancelLabel
            enabled: !dialog.state.busy
            onClicked: dialog.state.close()
        }
    }
}
}
