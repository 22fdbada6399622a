import QtQuick
import QtQuick.Templates as T
import Kovra.Theme

// An icon-only action. Its tooltip text is also its accessible name.
T.Button {
    id: control
    property string glyph
    property string toolTip

    implicitWidth: KovraTheme.controlHeight
    implicitHeight: KovraTheme.controlHeight
    focusPolicy: Qt.StrongFocus
    Accessible.name: toolTip
    Accessible.role: Accessible.Button

    KovraToolTip {
        visible: control.hovered && control.toolTip.length > 0
        text: control.toolTip
    }

    contentItem: Text {
        text: control.glyph
        font.family: KovraTheme.bodyFont
        font.pixelSize: 20
        color: control.enabled ? KovraTheme.accent : KovraTheme.disabledText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }

    background: Rectangle {
        radius: width / 2
        color: control.down ? KovraTheme.iconPressed
             : control.hovered ? Qt.rgba(0.8, 0.64, 0.36, 0.08) : "transparent"
        border.width: control.visualFocus ? 1.5 : 0
        border.color: KovraTheme.accent
    }
}
