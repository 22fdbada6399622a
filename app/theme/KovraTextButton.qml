import QtQuick
import QtQuick.Templates as T
import Kovra.Theme

// A text-only action in gold.
T.Button {
    id: control
    implicitWidth: Math.max(implicitBackgroundWidth, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(KovraTheme.controlHeight, implicitContentHeight + topPadding + bottomPadding)
    leftPadding: 12
    rightPadding: 12
    focusPolicy: Qt.StrongFocus
    Accessible.name: text

    contentItem: Text {
        text: control.text
        font.family: KovraTheme.bodyFont
        font.pixelSize: 14
        font.weight: Font.DemiBold
        color: control.enabled ? KovraTheme.accent : KovraTheme.disabledText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Rectangle {
        radius: 12
        color: control.down ? Qt.rgba(0.8, 0.64, 0.36, 0.12)
             : control.hovered ? Qt.rgba(0.8, 0.64, 0.36, 0.06) : "transparent"
        border.width: control.visualFocus ? 1.5 : 0
        border.color: KovraTheme.accent
    }
}
