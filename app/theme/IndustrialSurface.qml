import QtQuick
import Kovra.Theme

// The shared panel behind a child, with an inner padding.
Item {
    id: root
    default property alias content: inner.data
    property real radius: 14
    property real padding: 0

    implicitWidth: inner.childrenRect.width + 2 * padding
    implicitHeight: inner.childrenRect.height + 2 * padding

    IndustrialPanel {
        x: -shadowMargin
        y: -shadowMargin
        width: root.width + 2 * shadowMargin
        height: root.height + 2 * shadowMargin
        radius: root.radius
    }
    Item {
        id: inner
        anchors.fill: parent
        anchors.margins: root.padding
    }
}
