import QtQuick
import Kovra.Business
import Kovra.Theme

// The body fills the area; the top bar and the navigation bar float over it
// on glass panels and slide away while the user scrolls down.
Item {
    id: root
    required property CompactChrome chrome
    default property alias body: bodyArea.data
    property alias topBar: topSlot.data
    property alias navigationBar: navSlot.data
    property real bottomInset: 0
    readonly property real navigationLift: bottomInset > 0 ? bottomInset : 4

    Item {
        id: bodyArea
        anchors.fill: parent
    }

    GlassSurface {
        id: topPanel
        objectName: "object-panel-motion"
        z: 2
        width: Math.min(600, root.width - 24)
        height: 48
        x: (root.width - width) / 2
        y: 6 + (root.chrome.panelsHidden ? -1.1 * height - 6 : 0)
        radius: 14
        fillOpacity: 0.72
        enabled: !root.chrome.panelsHidden
        Accessible.ignored: root.chrome.panelsHidden
        Behavior on y { NumberAnimation { duration: root.chrome.slideDuration; easing.type: Easing.OutCubic } }
        Item {
            id: topSlot
            anchors.fill: parent
        }
    }

    GlassSurface {
        id: navPanel
        objectName: "nav-panel-motion"
        z: 2
        visible: root.chrome.navigationShown
        width: Math.min(248, root.width - 24)
        height: 48
        x: (root.width - width) / 2
        y: root.height - height - root.navigationLift
           + (root.chrome.panelsHidden ? 1.1 * height + root.navigationLift : 0)
        radius: 16
        fillOpacity: 0.72
        enabled: !root.chrome.panelsHidden
        Accessible.ignored: root.chrome.panelsHidden
        Behavior on y { NumberAnimation { duration: root.chrome.slideDuration; easing.type: Easing.OutCubic } }
        Item {
            id: navSlot
            anchors.fill: parent
        }
    }
}
