import QtQuick
import Kovra.Core
import Kovra.Feed

// One clip in the middle of the window, in an active list.
Item {
    id: scene
    required property OrderApi api
    property bool active: true

    ClipVideoView {
        anchors.centerIn: parent
        width: 360
        height: implicitHeight
        api: scene.api
        active: scene.active
        url: "media/files/clip.mp4"
        posterUrl: "media/files/clip.jpg"
    }
}
