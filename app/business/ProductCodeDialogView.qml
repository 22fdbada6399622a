import QtQuick
import QtQuick.Templates as T
import Kovra.Business
import Kovra.Theme

// The product's codes: stock and prices, a QR code of the first code, and
// every code as text that can be selected and copied.
Item {
    id: view
    required property ProductCodeDialog viewState

KovraDialog {
    id: dialog
    parent: T.Overlay.overlay
    title: view.viewState.title
    width: 420
    visible: true
    closePolicy: T.Popup.CloseOnEscape
    onRejected: view.viewState.close()

    contentItem: Column {
        spacing: 8
        Repeater {
            model: view.viewState.lines
            delegate: KovraText {
                required property string modelData
                text: modelData
            }
        }
        QrCodeItem {
            visible: view.viewState.codes.length > 0
            anchors.horizontalCenter: parent.horizontalCenter
            width: 200
            height: 200
            text: view.viewState.qrText
            Accessible.role: Accessible.Graphic
            Accessible.name: "QR: " + view.viewState.qrText
        }
        Repeater {
            model: view.viewState.codes
            delegate: TextEdit {
                required property string modelData
                width: parent ? parent.width : 300
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.WrapAnywhere
                text: modelData
                color: KovraTheme.text
                font.family: KovraTheme.bodyFont
                font.pixelSize: 14
            }
        }
    }
    footer: Row {
        layoutDirection: Qt.RightToLeft
        rightPadding: 22
        bottomPadding: 20
        KovraButton {
            text: "Закрыть"
            onClicked: view.viewState.close()
        }
    }
}
}
