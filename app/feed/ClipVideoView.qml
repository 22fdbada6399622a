import QtQuick
import QtQuick.Templates as T
import QtMultimedia
import Kovra.Core
import Kovra.Feed
import Kovra.Theme

// The clip of a video post, sized by its card: the poster until the video's
// first picture, the tap that pauses and resumes, the start's progress, the
// failure with a way out, and the sound switch.
Item {
    id: clip
    required property OrderApi api
    property bool active: false
    property string url
    property string posterUrl
    signal viewQualified()

    implicitHeight: video.preferredHeight
    clip: true

    Rectangle {
        anchors.fill: parent
        color: "black"
    }

    ClipVideo {
        id: video
        anchors.fill: parent
        api: clip.api
        active: clip.active
        url: clip.url
        posterUrl: clip.posterUrl
        videoOutput: output
        onViewQualified: clip.viewQualified()
    }

    Image {
        id: poster
        objectName: "poster"
        anchors.fill: parent
        visible: !video.showsVideo
        source: video.posterSource
        asynchronous: true
        fillMode: Image.PreserveAspectFit
        sourceSize.width: Math.ceil(width)
    }
    Rectangle {
        anchors.fill: parent
        visible: !video.showsVideo && poster.status !== Image.Ready && poster.status !== Image.Loading
        color: Qt.rgba(1, 1, 1, 0.07)
    }

    VideoOutput {
        id: output
        objectName: "output"
        anchors.fill: parent
        visible: video.showsVideo
        fillMode: VideoOutput.PreserveAspectFit
    }

    T.AbstractButton {
        id: tapArea
        anchors.fill: parent
        focusPolicy: Qt.StrongFocus
        Accessible.role: Accessible.Button
        Accessible.name: "Воспроизвести / пауза"
        onClicked: video.toggle()
        background: Rectangle {
            color: "transparent"
            border.width: tapArea.visualFocus ? 1.5 : 0
            border.color: KovraTheme.accent
        }
    }

    Rectangle {
        anchors.centerIn: parent
        width: 56
        height: 56
        radius: 28
        color: Qt.rgba(0, 0, 0, 0.5)
        visible: !video.starting && video.error.length === 0 && (video.pausedByUser || video.hintVisible)
        ClipIcon {
            anchors.centerIn: parent
            width: 24
            height: 24
            kind: video.pausedByUser ? "play" : "pause"
        }
    }

    KovraBusyIndicator {
        anchors.centerIn: parent
        running: video.starting
    }

    MediaOverlay {
        anchors.centerIn: parent
        width: Math.min(parent.width - 32, 320)
        height: failure.implicitHeight + 32
        radius: 16
        highContrast: true
        visible: video.error.length > 0
        Column {
            id: failure
            x: 16
            y: 16
            width: parent.width - 32
            spacing: 12
            Text {
                width: parent.width
                text: video.error
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                color: "white"
                font.family: KovraTheme.bodyFont
                font.pixelSize: 14
            }
            KovraButton {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Открыть видео отдельно"
                onClicked: video.openExternally()
            }
        }
    }

    T.Button {
        id: mute
        objectName: "mute"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.topMargin: 64
        anchors.rightMargin: 8
        width: 48
        height: 48
        enabled: video.initialised
        focusPolicy: Qt.StrongFocus
        readonly property string toolTip: video.muted ? "Включить звук" : "Без звука"
        Accessible.role: Accessible.Button
        Accessible.name: toolTip
        onClicked: video.toggleMute()
        KovraToolTip {
            visible: mute.hovered
            text: mute.toolTip
        }
        background: Rectangle {
            radius: width / 2
            color: Qt.rgba(0, 0, 0, mute.down ? 0.7 : 0.5)
            border.width: mute.visualFocus ? 1.5 : 0
            border.color: KovraTheme.accent
        }
        contentItem: Item {
            ClipIcon {
                anchors.centerIn: parent
                width: 22
                height: 22
                kind: video.muted ? "muted" : "sound"
                opacity: mute.enabled ? 1 : 0.45
            }
        }
    }
}
