import QtQuick
import Kovra.Core

// The clip of a video post, sized by its card.
Item {
    id: clip
    required property OrderApi api
    property bool active: false
    property string url
    property string posterUrl
    signal viewQualified()

    Rectangle {
        anchors.fill: parent
        color: "black"
    }
}
