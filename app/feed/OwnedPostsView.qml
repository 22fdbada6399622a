import QtQuick
import QtQuick.Templates as T
import Kovra.Feed
import Kovra.Theme

// "Публикации · <name>": the button for a new post, the error, and one card
// per own post with its caption, the state of its files and its actions.
Rectangle {
    id: view
    required property OwnedPosts viewState
    readonly property OwnedPosts page: viewState
    readonly property real columnWidth: Math.min(760, width - 40)
    color: KovraTheme.background
    focus: true
    Keys.onEscapePressed: page.close()

    // The page lies over the workspace: what is under it takes no clicks,
    // wheel turns or hovering.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        onWheel: (wheel) => wheel.accepted = true
    }

    Row {
        id: header
        x: 12
        y: 8
        width: parent.width - 24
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
            width: parent.width - 60
            text: view.page.title
            font.pixelSize: 21
            wrapMode: Text.NoWrap
            elide: Text.ElideRight
        }
    }

    ListView {
        id: list
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        width: view.columnWidth
        x: (view.width - width) / 2
        spacing: 12
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        T.ScrollBar.vertical: KovraScrollBar {}
        model: view.page.cards

        header: Column {
            width: list.width
            spacing: 14
            topPadding: 12
            bottomPadding: 8

            KovraButton {
                id: newPost
                objectName: "owned-new-post"
                text: "Новая публикация"
                enabled: !view.page.busy
                onClicked: view.page.newPost()
                contentItem: Row {
                    spacing: 8
                    FeedIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 20
                        height: 20
                        name: "add-photo"
                        color: newPost.enabled ? KovraTheme.primaryText : KovraTheme.disabledText
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: newPost.text
                        font.family: KovraTheme.bodyFont
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                        color: newPost.enabled ? KovraTheme.primaryText : KovraTheme.disabledText
                    }
                }
            }
            KovraText {
                width: parent.width
                visible: view.page.error.length > 0
                text: view.page.error
                color: KovraTheme.error
                Accessible.role: Accessible.AlertMessage
                Accessible.name: text
            }
            KovraText {
                width: parent.width
                visible: view.page.showsEmpty
                text: "Пока нет публикаций этого объекта."
                muted: true
            }
        }

        delegate: GlassSurface {
            id: card
            required property string postId
            required property string caption
            required property string statusLine
            required property bool canRetry
            width: list.width
            height: body.implicitHeight + 32

            Column {
                id: body
                x: 16
                y: 16
                width: card.width - 32
                spacing: 8
                KovraText {
                    width: parent.width
                    visible: text.length > 0
                    text: card.caption
                    maximumLineCount: 4
                    elide: Text.ElideRight
                }
                KovraText {
                    width: parent.width
                    visible: text.length > 0
                    text: card.statusLine
                    font.pixelSize: 13
                    color: card.canRetry ? KovraTheme.error : KovraTheme.muted
                }
                Flow {
                    width: parent.width
                    spacing: 4
                    KovraTextButton {
                        text: "Изменить"
                        enabled: !view.page.busy
                        onClicked: view.page.edit(card.postId)
                    }
                    KovraTextButton {
                        visible: card.canRetry
                        text: "Повторить подготовку"
                        enabled: !view.page.busy
                        onClicked: view.page.retry(card.postId)
                    }
                    KovraTextButton {
                        text: "Убрать"
                        enabled: !view.page.busy
                        onClicked: view.page.remove(card.postId)
                    }
                }
            }
        }

        footer: Item {
            width: list.width
            height: 72
            KovraBusyIndicator {
                anchors.centerIn: parent
                width: 28
                height: 28
                visible: view.page.loading && list.count === 0
                running: visible
            }
        }
    }
}
