import QtQuick
import QtQuick.Templates as T
import Kovra.Feed
import Kovra.Theme

// "Публикация": one post on its own page.
Rectangle {
    id: view
    required property PublicationPage viewState
    readonly property PublicationPage page: viewState
    color: KovraTheme.background
    focus: true
    Keys.onEscapePressed: page.close()

    Row {
        id: header
        x: 12
        y: 8
        height: 52
        spacing: 8
        KovraIconButton {
            anchors.verticalCenter: parent.verticalCenter
            glyph: "←"
            toolTip: "Назад"
            onClicked: view.page.close()
        }
        KovraHeading {
            anchors.verticalCenter: parent.verticalCenter
            text: "Публикация"
            font.pixelSize: 21
        }
    }

    Flickable {
        id: body
        anchors.top: header.bottom
        anchors.topMargin: 8
        anchors.bottom: parent.bottom
        width: parent.width
        contentHeight: postCard.height + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        T.ScrollBar.vertical: KovraScrollBar {}

        PostCardView {
            id: postCard
            list: view.page.posts
            postId: view.page.postId
            viewport: body
            width: Math.min(650, body.width - 24)
            height: implicitHeight
            x: (body.width - width) / 2
        }
    }
}
