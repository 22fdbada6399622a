import QtQuick
import Kovra.Core
import Kovra.Feed

// A feed of posts with a light stand-in card: the clip for a video post, the
// picture for a photo post, and a strip below; for frame times and players
// while the list scrolls.
Rectangle {
    id: probe
    required property PostList posts
    required property OrderApi api
    property alias list: list
    color: "#080B0D"

    ListView {
        id: list
        anchors.fill: parent
        model: probe.posts
        spacing: 12
        delegate: Item {
            id: card
            required property var record
            readonly property var mediaItem: card.record.media[0]
            readonly property bool video: card.mediaItem.purpose === "video"
            x: (list.width - width) / 2
            width: 480
            height: media.height + 48

            Loader {
                id: media
                width: parent.width
                height: item ? item.height : 0
                sourceComponent: card.video ? clip : photo
            }
            Text {
                anchors.top: media.bottom
                anchors.topMargin: 14
                x: 12
                text: card.record.caption
                color: "white"
                font.pixelSize: 13
            }
            Component {
                id: clip
                ClipVideoView {
                    width: 480
                    height: implicitHeight
                    api: probe.api
                    active: probe.posts.active
                    url: card.mediaItem.url
                    posterUrl: card.mediaItem.poster_url
                }
            }
            Component {
                id: photo
                Image {
                    width: 480
                    height: 480
                    fillMode: Image.PreserveAspectFit
                    asynchronous: true
                    sourceSize.width: 480
                    source: card.record.photo_source
                }
            }
        }
    }
}
