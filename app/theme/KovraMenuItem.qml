import QtQuick
import QtQuick.Templates as T
import Kovra.Theme

T.MenuItem {
    id: control
    implicitWidth: Math.max(implicitBackgroundWidth, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: KovraTheme.controlHeight
    leftPadding: 12
    rightPadding: 12
    Accessible.name: text

    contentItem: Text {
        text: control.text
        font.family: KovraTheme.bodyFont
        font.pixelSize: 14
        color: control.enabled ? KovraTheme.text : KovraTheme.disabledText
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        radius: 8
        color: control.highlighted || control.down ? Qt.rgba(0.8, 0.64, 0.36, 0.12) : "transparent"
    }
}
