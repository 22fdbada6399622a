import QtQuick

// The update gate around everything below it. Its banner comes with the
// updater; until then it only hosts its child.
Item {
    id: gate
    default property alias content: body.data

    Item {
        id: body
        anchors.fill: parent
    }
}
