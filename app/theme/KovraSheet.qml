import QtQuick
import QtQuick.Templates as T
import Kovra.Theme

// A bottom sheet: surface colour, 0.7 outline, top corners rounded 16.
T.Drawer {
    id: control
    edge: Qt.BottomEdge
    modal: true
    width: parent ? parent.width : 800
    implicitHeight: contentHeight + topPadding + bottomPadding
    topPadding: 20
    leftPadding: 22
    rightPadding: 22
    bottomPadding: 22

    background: Item {
        clip: true
        IndustrialShape {
            width: parent.width
            height: parent.height + 20
            radius: 16
            fill: KovraTheme.surface
            outline: KovraTheme.outline
            outlineWidth: 0.7
        }
    }
    T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.55) }
}
