import QtQuick
import QtQuick.Templates as T
import Kovra.Commerce
import Kovra.Theme

// "Поля для обновления совпадений": one tick box per import field; the
// dialog's state keeps the order in which they were ticked.
Item {
    id: view
    required property MatchFieldsDialog viewState

    KovraDialog {
        id: dialog
        parent: T.Overlay.overlay
        title: "Поля для обновления совпадений"
        width: 480 + leftPadding + rightPadding
        closePolicy: T.Popup.CloseOnEscape
        visible: true
        onRejected: view.viewState.cancel()

        contentItem: Column {
            spacing: 8
            KovraText {
                width: parent.width
                muted: true
                text: "Изменятся только выбранные непустые значения. Проверьте было / станет перед проведением."
            }
            Repeater {
                model: view.viewState.fields
                delegate: KovraCheckBox {
                    id: box
                    required property var modelData
                    required property int index
                    width: parent.width
                    text: modelData.label
                    checked: modelData.checked
                    focus: index === 0
                    onClicked: view.viewState.tick(box.modelData.key, checked)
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
                text: "Выбрать"
                onClicked: view.viewState.choose()
            }
            KovraButton {
                text: "Отмена"
                primary: false
                onClicked: view.viewState.cancel()
            }
        }
    }
}
