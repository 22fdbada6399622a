import QtQuick
import Kovra.Theme

// The shared panel behind a child, with an inner padding.
Item {
    id: root
    default property alias content: inner.data
    property real radius: 14
    property real padding: 0

    // Sized by its first child's own implicit size, not by the laid-out
    // children, which would depend on this item's size again.
    readonly property Item body: inner.children.length > 0 ? inner.children[0] : null
    implicitWidth: (body ? body.implicitWidth : 0) + 2 * padding
    implicitHeight: (body ? body.implicitHeight : 0) + 2 * padding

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
