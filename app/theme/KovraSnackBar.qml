import QtQuick
import Kovra.Theme

// A floating message near the bottom of its parent.
IndustrialShape {
    id: root
    property string text
    radius: 12
    fill: KovraTheme.raised
    outline: KovraTheme.outline
    implicitWidth: Math.min(560, message.implicitWidth + 36)
    implicitHeight: Math.max(KovraTheme.controlHeight, message.implicitHeight + 24)
    visible: text.length > 0
    Accessible.role: Accessible.AlertMessage
    Accessible.name: text

    Text {
        id: message
        anchors.fill: parent
        anchors.leftMargin: 18
        anchors.rightMargin: 18
        text: root.text
        font.family: KovraTheme.bodyFont
        font.pixelSize: 14
        color: KovraTheme.text
        wrapMode: Text.WordWrap
        verticalAlignment: Text.AlignVCenter
    }
}
