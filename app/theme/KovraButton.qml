import QtQuick
import QtQuick.Templates as T
import Kovra.Theme

// The primary (gold gradient) or secondary (graphite) button.
T.Button {
    id: control
    property bool primary: true

    implicitWidth: Math.max(implicitBackgroundWidth, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(KovraTheme.controlHeight, implicitContentHeight + topPadding + bottomPadding)
    leftPadding: 15
    rightPadding: 15
    topPadding: 10
    bottomPadding: 10
    focusPolicy: Qt.StrongFocus
    Accessible.name: text

    contentItem: Text {
        text: control.text
        font.family: KovraTheme.bodyFont
        font.pixelSize: 14
        font.weight: Font.DemiBold
        color: !control.enabled ? KovraTheme.disabledText
             : control.primary ? KovraTheme.primaryText : KovraTheme.text
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: IndustrialShape {
        implicitHeight: KovraTheme.controlHeight
        radius: 12
        fill: !control.enabled ? KovraTheme.disabledTop : control.primary ? KovraTheme.primaryTop : KovraTheme.secondaryTop
        fillBottom: !control.enabled ? KovraTheme.disabledBottom
                  : control.primary ? KovraTheme.primaryBottom : KovraTheme.secondaryBottom
        outline: !control.enabled ? KovraTheme.disabledOutline
               : control.visualFocus ? KovraTheme.accent
               : control.primary ? KovraTheme.primaryOutline : KovraTheme.outline
        outlineWidth: control.visualFocus ? 1.5 : 0.8
        overlay: control.down ? Qt.rgba(0.8, 0.64, 0.36, 0.12)
               : control.hovered ? Qt.rgba(0.8, 0.64, 0.36, 0.06) : "transparent"
    }
}
