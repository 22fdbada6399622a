import QtQuick

// A dark translucent plate that keeps white controls readable over photos and
// video. With an inset, the plate sits behind the child, shorter at the top
// and bottom, so a 48-high control keeps its whole touch area.
Item {
    id: root
    default property alias content: holder.data
    property real radius: 12
    property real inset: 0
    property bool highContrast: false
    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    Rectangle {
        x: 0
        y: root.inset
        width: root.width
        height: root.height - 2 * root.inset
        radius: root.radius
        color: Qt.rgba(0, 0, 0, root.highContrast ? 0.78 : 0.5)
        border.color: Qt.rgba(1, 1, 1, 0.16)
        border.width: 0.6
        Behavior on color { ColorAnimation { duration: 200 } }
    }
    Item {
        id: holder
        anchors.fill: parent
    }
}
