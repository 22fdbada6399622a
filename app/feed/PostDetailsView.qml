import QtQuick
import QtQuick.Templates as T
import Kovra.Feed
import Kovra.Theme

// A post's details, titled with the publishing object's name.
Item {
    id: view
    required property PostDetails viewState

    KovraDialog {
        id: dialog
        readonly property PostDetails state: view.viewState
        parent: T.Overlay.overlay
        title: state.title
        width: 520
        visible: true
        closePolicy: T.Popup.CloseOnEscape
        onRejected: state.close()

        contentItem: Flickable {
            id: body
            implicitHeight: Math.min(column.implicitHeight, 440)
            contentHeight: column.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            T.ScrollBar.vertical: KovraScrollBar {}

            Column {
                id: column
                width: body.width
                spacing: 10
                KovraTextButton {
                    visible: dialog.state.hasOrigin
                    leftPadding: 0
                    text: dialog.state.originText
                    onClicked: dialog.state.openOrigin()
                }
                KovraText {
                    visible: text.length > 0
                    width: column.width
                    text: dialog.state.caption
                }
                KovraText {
                    visible: text.length > 0
                    width: column.width
                    topPadding: 8
                    muted: true
                    text: dialog.state.tags
                }
                KovraText {
                    visible: text.length > 0
                    width: column.width
                    text: dialog.state.serviceText
                }
                KovraButton {
                    id: productButton
                    visible: dialog.state.hasProduct
                    primary: false
                    text: dialog.state.productName
                    leftPadding: 44
                    onClicked: dialog.state.openProduct()
                    FeedIcon {
                        x: 14
                        anchors.verticalCenter: parent.verticalCenter
                        width: 20
                        height: 20
                        name: "bag"
                        color: KovraTheme.accent
                    }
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
            KovraTextButton {
                text: "Закрыть"
                onClicked: dialog.state.close()
            }
        }
    }
}
