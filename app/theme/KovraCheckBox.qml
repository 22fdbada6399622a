import QtQuick
import QtQuick.Templates as T
import Kovra.Theme

// A tick box with its label and an optional muted second line.
T.CheckBox {
    id: control
    property string subtitle
    implicitWidth: implicitIndicatorWidth + implicitContentWidth + spacing + leftPadding + rightPadding
    implicitHeight: Math.max(KovraTheme.controlHeight - 8, implicitContentHeight + topPadding + bottomPadding)
    spacing: 10
    topPadding: 4
    bottomPadding: 4
    focusPolicy: Qt.StrongFocus
    Accessible.name: text

    indicator: Rectangle {
        x: control.leftPadding
        y: control.topPadding + 2
        implicitWidth: 20
        implicitHeight: 20
        radius: 5
        color: control.checked ? KovraTheme.selected : KovraTheme.inputFill
        border.width: control.visualFocus ? 1.5 : 0.8
        border.color: control.visualFocus || control.checked ? KovraTheme.accent : KovraTheme.outline
        opacity: control.enabled ? 1 : 0.5
        Text {
            anchors.centerIn: parent
            visible: control.checked
            text: "✓"
            font.pixelSize: 14
            font.weight: Font.Bold
            color: KovraTheme.accent
        }
    }
    contentItem: Column {
        leftPadding: control.indicator.width + control.spacing
        spacing: 2
        Text {
            width: control.availableWidth - control.indicator.width - control.spacing
            text: control.text
            font.family: KovraTheme.bodyFont
            font.pixelSize: 14
            color: control.enabled ? KovraTheme.text : KovraTheme.disabledText
            wrapMode: Text.WordWrap
        }
        Text {
            width: control.availableWidth - control.indicator.width - control.spacing
            visible: control.subtitle.length > 0
            text: control.subtitle
            font.family: KovraTheme.bodyFont
            font.pixelSize: 13
            color: KovraTheme.muted
            wrapMode: Text.WordWrap
        }
    }
}
