import QtQuick
import QtQuick.Templates as T
import QtMultimedia
import Kovra.Business
import Kovra.Theme

// "Штрихкод или QR": the field takes typing and keyboard-wedge scanners (their
// Enter ends the input); the camera reads codes where one opens.
Item {
    id: view
    required property CodeDialog viewState

KovraDialog {
    id: dialog
    readonly property CodeDialog state: view.viewState
    parent: T.Overlay.overlay
    title: "Штрихкод или QR"
    width: 480
    visible: true
    closePolicy: T.Popup.CloseOnEscape
    onRejected: state.cancel()

    contentItem: Column {
        id: column
        spacing: 10
        KovraTextField {
            id: field
            objectName: "manual-code"
            width: column.width
            label: "Введите код или используйте сканер"
            hint: "Сканер-«клавиатура» тоже поддерживается"
            text: dialog.state.text
            focus: !dialog.state.cameraStarted
            onTextEdited: dialog.state.text = text
            onAccepted: dialog.state.submit()
        }
        Item {
            visible: dialog.state.cameraStarted
            width: column.width
            height: 280
            VideoOutput {
                id: video
                anchors.fill: parent
                fillMode: VideoOutput.PreserveAspectCrop
                visible: dialog.state.scanner !== null && !dialog.state.scanner.unavailable
                Component.onCompleted: if (dialog.state.scanner) dialog.state.scanner.attachOutput(video)
            }
            Connections {
                target: dialog.state
                function onCameraChanged() { if (dialog.state.scanner) dialog.state.scanner.attachOutput(video) }
            }
            KovraText {
                anchors.centerIn: parent
                width: parent.width - 20
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                visible: dialog.state.scanner !== null && dialog.state.scanner.unavailable
                text: "Камера недоступна или доступ запрещён. Введите код вручную."
            }
        }
        KovraButton {
            visible: !dialog.state.cameraStarted && dialog.state.cameraOffered
            primary: false
            text: "◉  Сканировать камерой"
            Accessible.name: "Сканировать камерой"
            onClicked: dialog.state.startCamera()
        }
        KovraText {
            visible: !dialog.state.cameraStarted && !dialog.state.cameraOffered
            width: column.width
            wrapMode: Text.Wrap
            muted: true
            text: "На этой платформе используйте ручной ввод или внешний USB-сканер."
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
            text: "Найти код"
            onClicked: dialog.state.submit()
        }
        KovraTextButton {
            text: "Отмена"
            onClicked: dialog.state.cancel()
        }
    }
}
}
