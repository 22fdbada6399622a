import QtQuick
import QtQuick.Templates as T
import Kovra.Theme

T.Switch {
    id: control
    implicitWidth: implicitIndicatorWidth + (text.length > 0 ? implicitContentWidth + spacing : 0) + leftPadding + rightPadding
    implicitHeight: KovraTheme.controlHeight
    spacing: 12
    focusPolicy: Qt.StrongFocus
    Accessible.name: text

    indicator: Rectangle {
        x: control.leftPadding
        anchors.verticalCenter: parent.verticalCenter
        implicitWidth: 46
        implicitHeight: 26
        radius: 13
        color: control.checked ? KovraTheme.selected : KovraTheme.raised
        border.width: control.visualFocus ? 1.5 : 0.8
        border.color: control.visualFocus ? KovraTheme.accent : KovraTheme.outline
        opacity: control.enabled ? 1 : 0.5

        Rectangle {
            width: 20
            height: 20
            radius: 10
            y: 3
            x: control.checked ? parent.width - width - 3 : 3
            color: control.checked ? KovraTheme.accent : KovraTheme.muted
            Behavior on x { NumberAnimation { duration: KovraTheme.themeAnimationMs } }
        }
    }
    contentItem: Text {
        leftPadding: control.indicator.width + control.spacing
        text: control.text
        font.family: KovraTheme.bodyFont
        font.pixelSize: 14
        color: control.enabled ? KovraTheme.text : KovraTheme.disabledText
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.WordWrap
    }
}
