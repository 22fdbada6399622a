import QtQuick
import QtQuick.Templates as T
import Kovra.Business
import Kovra.Theme

// "Фильтры товаров" on a working copy of the storefront's filters.
Item {
    id: view
    required property StorefrontFilters viewState

KovraDialog {
    id: dialog
    readonly property StorefrontFilters state: view.viewState
    parent: T.Overlay.overlay
    title: "Фильтры товаров"
    width: 420
    visible: true
    closePolicy: T.Popup.CloseOnEscape
    onRejected: state.cancel()

    contentItem: Column {
        id: column
        spacing: 10
        KovraSwitch {
            text: "Только в наличии"
            checked: dialog.state.inStockOnly
            onToggled: dialog.state.inStockOnly = checked
        }
        KovraTextField {
            width: column.width
            label: "Цена от, сом"
            text: dialog.state.minText
            inputMethodHints: Qt.ImhFormattedNumbersOnly
            onTextEdited: dialog.state.minText = text
            onAccepted: dialog.state.apply()
        }
        KovraTextField {
            width: column.width
            label: "Цена до, сом"
            text: dialog.state.maxText
            inputMethodHints: Qt.ImhFormattedNumbersOnly
            onTextEdited: dialog.state.maxText = text
            onAccepted: dialog.state.apply()
        }
        KovraComboBox {
            width: column.width
            label: "Сортировка"
            model: dialog.state.sortLabels
            currentIndex: dialog.state.sortIndex
            onActivated: (index) => dialog.state.sortIndex = index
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
            text: "Применить"
            onClicked: dialog.state.apply()
        }
        KovraTextButton {
            text: "Отмена"
            onClicked: dialog.state.cancel()
        }
    }
}
}
