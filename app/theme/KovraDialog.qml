import QtQuick
import QtQuick.Templates as T
import Kovra.Theme

// A modal dialog on the surface colour with the industrial outline.
T.Dialog {
    id: control
    modal: true
    anchors.centerIn: T.Overlay.overlay
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding,
                            implicitHeaderWidth, implicitFooterWidth)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding
                             + (implicitHeaderHeight > 0 ? implicitHeaderHeight + spacing : 0)
                             + (implicitFooterHeight > 0 ? implicitFooterHeight + spacing : 0))
    padding: 22
    topPadding: 8
    spacing: 8

    background: IndustrialShape {
        radius: 14
        fill: KovraTheme.surface
        outline: KovraTheme.outline
        outlineWidth: 0.8
    }
    header: Text {
        visible: control.title.length > 0
        text: control.title
        leftPadding: 22
        rightPadding: 22
        topPadding: 20
        bottomPadding: 4
        font.family: KovraTheme.condensedFont
        font.pixelSize: 22
        font.weight: Font.DemiBold
        color: KovraTheme.text
        elide: Text.ElideRight
    }
    T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.55) }
    T.Overlay.modeless: Rectangle { color: Qt.rgba(0, 0, 0, 0.3) }
}
