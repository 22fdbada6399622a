import QtQuick
import QtQuick.Templates as T
import Kovra.Media
import Kovra.Theme

// The cropping dialog: a click outside does not close it; Escape is "Отмена".
// Everything shown comes from the dialog's state; it decodes and frames.
Item {
    id: view
    required property CropPhoto viewState

KovraDialog {
    id: dialog
    readonly property CropPhoto state: view.viewState
    parent: T.Overlay.overlay
    title: state.title
    width: 400
    closePolicy: T.Popup.CloseOnEscape
    focus: true
    visible: true
    onRejected: state.cancel()

    contentItem: Flickable {
        id: scroller
        implicitHeight: Math.min(column.implicitHeight, (dialog.parent ? dialog.parent.height : 800) - 160)
        contentWidth: width
        contentHeight: column.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        T.ScrollBar.vertical: KovraScrollBar {}

        Column {
            id: column
            width: scroller.width - 8
            spacing: 10

            KovraText {
                objectName: "cropError"
                width: parent.width
                visible: dialog.state.error.length > 0
                text: dialog.state.error
                color: KovraTheme.error
            }
            Item {
                width: parent.width
                height: 260
                visible: dialog.state.working || dialog.state.decoded
                KovraBusyIndicator {
                    anchors.centerIn: parent
                    running: dialog.state.working
                }
                // Sized to the preview's own proportions, so that its outline
                // sits exactly on the picture.
                Image {
                    id: picture
                    objectName: "cropPreview"
                    anchors.centerIn: parent
                    height: parent.height
                    width: implicitHeight > 0
                           ? Math.round(Math.min(parent.width, implicitWidth * parent.height / implicitHeight))
                           : 0
                    visible: !dialog.state.working
                    source: dialog.state.preview
                    fillMode: Image.PreserveAspectFit
                    cache: false
                    smooth: true
                    Accessible.role: Accessible.Graphic
                    Accessible.name: "Предпросмотр кадра"
                }
                Rectangle {
                    anchors.fill: picture
                    anchors.margins: -1
                    visible: picture.visible && picture.status === Image.Ready
                    color: "transparent"
                    border.width: 1
                    border.color: KovraTheme.outline
                }
            }
            KovraText {
                width: parent.width
                muted: true
                text: "Выберите кадр. Проверьте, что товар и надписи помещаются."
            }
            KovraSwitch {
                width: parent.width
                text: "Вписать целиком без обрезки"
                enabled: dialog.state.decoded
                checked: dialog.state.fitWhole
                onToggled: dialog.state.fitWhole = checked
            }
            FrameSlider {
                width: parent.width
                objectName: "scaleSlider"
                label: "Масштаб"
                from: 1
                to: 4
                stepSize: 0.1
                enabled: dialog.state.decoded && !dialog.state.fitWhole
                value: dialog.state.scale
                onMoved: (value) => dialog.state.scale = value
                onSettled: dialog.state.settle()
            }
            FrameSlider {
                width: parent.width
                objectName: "horizontalSlider"
                label: "По горизонтали"
                from: 0
                to: 1
                stepSize: 0.02
                enabled: dialog.state.decoded && !dialog.state.fitWhole
                value: dialog.state.horizontal
                onMoved: (value) => dialog.state.horizontal = value
                onSettled: dialog.state.settle()
            }
            FrameSlider {
                width: parent.width
                objectName: "verticalSlider"
                label: "По вертикали"
                from: 0
                to: 1
                stepSize: 0.02
                enabled: dialog.state.decoded && !dialog.state.fitWhole
                value: dialog.state.vertical
                onMoved: (value) => dialog.state.vertical = value
                onSettled: dialog.state.settle()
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
            text: "Использовать кадр"
            enabled: dialog.state.decoded
            onClicked: dialog.state.accept()
        }
        KovraButton {
            text: "Отмена"
            primary: false
            onClicked: dialog.state.cancel()
        }
    }
}
}
