import QtQuick
import QtQuick.Templates as T
import Kovra.Theme

T.ToolTip {
    id: control
    delay: 600
    x: parent ? (parent.width - implicitWidth) / 2 : 0
    y: -implicitHeight - 6
    implicitWidth: contentItem.implicitWidth + leftPadding + rightPadding
    implicitHeight: contentItem.implicitHeight + topPadding + bottomPadding
    padding: 8
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutsideParent | T.Popup.CloseOnReleaseOutsideParent

    contentItem: Text {
        text: control.text
        font.family: KovraTheme.bodyFont
        font.pixelSize: 12
        color: KovraTheme.text
    }
    background: Rectangle {
        radius: 8
        color: KovraTheme.raised
        border.width: 0.8
        border.color: KovraTheme.outline
    }
}
