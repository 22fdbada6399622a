import QtQuick
import QtQuick.Templates as T
import Kovra.Feed
import Kovra.Theme

// The question before a post leaves the public feed.
Item {
    id: view
    required property RemovePostDialog viewState

    KovraDialog {
        id: dialog
        readonly property RemovePostDialog state: view.viewState
        parent: T.Overlay.overlay
        title: state.title
        width: 460
        visible: true
        closePolicy: T.Popup.CloseOnEscape
        onRejected: state.cancel()

        contentItem: KovraText {
            width: dialog.availableWidth
            text: dialog.state.text
        }
        footer: Row {
            spacing: 10
            layoutDirection: Qt.RightToLeft
            leftPadding: 22
            rightPadding: 22
            bottomPadding: 20
            topPadding: 8
            KovraButton {
                text: "Убрать"
                onClicked: dialog.state.remove()
            }
            KovraTextButton {
                text: "Отмена"
                focus: true
                onClicked: dialog.state.cancel()
            }
        }
    }
}
