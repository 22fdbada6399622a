import QtQuick
import QtQuick.Templates as T
import Kovra.Performers
import Kovra.Theme

// "Профиль исполнителя": a tap outside does not close it; Escape is "Отмена".
Item {
    id: view
    required property PerformerProfileDialog viewState

KovraDialog {
    id: dialog
    readonly property PerformerProfileDialog state: view.viewState
    parent: T.Overlay.overlay
    title: "Профиль исполнителя"
    width: 400
    closePolicy: T.Popup.CloseOnEscape
    visible: true
    onRejected: state.cancel()

    contentItem: Flickable {
        id: scroller
        implicitHeight: Math.min(column.implicitHeight, (dialog.parent ? dialog.parent.height : 800) - 200)
        contentWidth: width
        contentHeight: column.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        T.ScrollBar.vertical: KovraScrollBar {}

        Column {
            id: column
            width: scroller.width - 8
            spacing: 10

            KovraTextField {
                width: parent.width
                label: "Публичное имя (без телефона/email)"
                text: dialog.state.name
                enabled: !dialog.state.saving
                focus: true
                onTextEdited: dialog.state.name = text
            }
            Flow {
                width: parent.width
                spacing: 8
                Repeater {
                    model: dialog.state.professionChips
                    delegate: KovraChip {
                        required property var modelData
                        text: modelData.label
                        checked: modelData.selected
                        enabled: !dialog.state.saving
                        onClicked: dialog.state.toggleProfession(modelData.key)
                    }
                }
            }
            KovraTextArea {
                width: parent.width
                label: "Услуги и опыт"
                lines: 2
                text: dialog.state.description
                enabled: !dialog.state.saving
                onTextEdited: dialog.state.description = text
            }
            KovraComboBox {
                width: parent.width
                label: "Район"
                model: dialog.state.districtLabels
                currentIndex: dialog.state.districtIndex
                enabled: !dialog.state.saving
                onActivated: (index) => dialog.state.districtIndex = index
            }
            KovraTextField {
                width: parent.width
                label: "Радиус работы, км (1–50)"
                text: dialog.state.radiusText
                inputMethodHints: Qt.ImhDigitsOnly
                enabled: !dialog.state.saving
                onTextEdited: dialog.state.radiusText = text
                onAccepted: dialog.state.save()
            }
            KovraComboBox {
                width: parent.width
                label: "Транспорт"
                model: dialog.state.transportLabels
                currentIndex: dialog.state.transportIndex
                enabled: !dialog.state.saving
                onActivated: (index) => dialog.state.transportIndex = index
            }
            KovraSwitch {
                text: "Показывать профиль"
                checked: dialog.state.published
                enabled: !dialog.state.saving
                onToggled: dialog.state.published = checked
            }
            KovraText {
                width: parent.width
                visible: dialog.state.error.length > 0
                text: dialog.state.error
                color: KovraTheme.error
            }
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
            text: "Сохранить"
            enabled: !dialog.state.saving
            onClicked: dialog.state.save()
        }
        KovraButton {
            text: "Отмена"
            primary: false
            enabled: !dialog.state.saving
            onClicked: dialog.state.cancel()
        }
    }
}
}
