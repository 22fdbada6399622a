import QtQuick
import QtQuick.Templates as T
import Kovra.Theme

T.Button {
    id: control
    checkable: true
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: 34
    leftPadding: 12
    rightPadding: 12
    focusPolicy: Qt.StrongFocus
    Accessible.name: text

    contentItem: Text {
        text: control.text
        font.family: KovraTheme.bodyFont
        font.pixelSize: 13
        color: !control.enabled ? KovraTheme.disabledText : control.checked ? KovraTheme.accent : KovraTheme.text
        verticalAlignment: Text.AlignVCenter
        horizontalAlignment: Text.AlignHCenter
    }
    background: Rectangle {
        radius: 10
        color: !control.enabled ? KovraTheme.chipDisabled : control.checked ? KovraTheme.chipSelected : KovraTheme.surface
        border.width: control.visualFocus ? 1.5 : 0.7
        border.color: control.visualFocus ? KovraTheme.accent : KovraTheme.outline
    }
}
