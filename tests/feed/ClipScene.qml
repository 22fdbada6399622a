import QtQuick
import Kovra.Core
import Kovra.Feed

// A clip in a scrolled, clipped list, below the first screen of content.
Item {
    id: scene
    required property OrderApi api

    Flickable {
        objectName: "flick"
        anchors.fill: parent
        clip: true
        contentHeight: 3000
        ClipVideoView {
            x: (scene.width - width) / 2
            y: 800
            width: 360
            height: implicitHeight
            api: scene.api
            url: "media/files/clip.mp4"
            posterUrl: "media/files/clip.jpg"
        }
    }
}
