import QtQuick
import QtQuick.Templates as T
import Kovra.Feed
import Kovra.Theme

// "Репост в свой объект": which own object carries the repost.
Item {
    id: view
    required property RepostDialog viewState

    KovraDialog {
        id: dialog
        readonly property RepostDialog state: view.viewState
        parent: T.Overlay.overlay
        title: "Репост в свой объект"
        width: 460
        visible: true
        closePolicy: T.Popup.CloseOnEscape
        onRejected: state.cancel()

        contentItem: Column {
            id: column
            spacing: 14
            KovraText {
                width: column.width
                text: "Будет показана публикация со ссылкой на первоисточник. Файлы и авторство сохраняются у автора."
            }
            KovraComboBox {
                id: target
                objectName: "repost-target"
                width: column.width
                Accessible.name: "Репост в свой объект"
                implicitHeight: 50
                // One line: the object's name, nothing above it.
                contentItem: Text {
                    text: target.displayText
                    font.family: KovraTheme.bodyFont
                    font.pixelSize: 15
                    color: target.enabled ? KovraTheme.text : KovraTheme.disabledText
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                model: dialog.state.names
                currentIndex: dialog.state.selectedIndex
                onActivated: (index) => dialog.state.selectedIndex = index
                focus: true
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
                text: "Опубликовать репост"
                onClicked: dialog.state.publish()
            }
            KovraTextButton {
                text: "Отмена"
                onClicked: dialog.state.cancel()
            }
        }
    }
}
