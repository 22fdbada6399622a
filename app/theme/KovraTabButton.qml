import QtQuick
import QtQuick.Templates as T
import Kovra.Theme

T.TabButton {
    id: control
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: KovraTheme.controlHeight
    leftPadding: 14
    rightPadding: 14
    focusPolicy: Qt.StrongFocus
    Accessible.name: text

    contentItem: Text {
        text: control.text
        font.family: KovraTheme.bodyFont
        font.pixelSize: 14
        font.weight: Font.DemiBold
        color: control.checked ? KovraTheme.accent : KovraTheme.muted
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        color: control.down ? Qt.rgba(0.8, 0.64, 0.36, 0.10) : "transparent"
        radius: 8
        border.width: control.visualFocus ? 1.5 : 0
        border.color: KovraTheme.accent
    }
}
