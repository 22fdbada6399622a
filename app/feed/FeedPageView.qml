import QtQuick
import QtQuick.Templates as T
import Kovra.Feed
import Kovra.Theme

// "Лента Kovra": the title with the settings menu, the new-posts button, the
// error, the cards in a column at most 650 wide, and the next page below.
// Everything it shows and does comes from the FeedPage; it reports its
// scroll offset, which decides whether newer posts are inserted or announced.
Item {
    id: view
    required property FeedPage page
    // Room for the floating chrome above and the navigation bar below.
    property real topPadding: 60
    property real bottomPadding: 96
    readonly property real columnWidth: Math.min(650, width - 24)
    signal scrolled(real y, real delta, bool overscroll)

    ListView {
        id: feedList
        objectName: "feed-list"
        anchors.fill: parent
        model: view.page.posts
        spacing: 18
        cacheBuffer: 1400
        boundsBehavior: Flickable.StopAtBounds
        T.ScrollBar.vertical: KovraScrollBar {}
        property real lastY: 0
        onContentYChanged: {
            const offset = contentY - originY
            view.page.setScrollOffset(offset)
            view.scrolled(offset, contentY - lastY, offset < 0 || offset > Math.max(0, contentHeight - height))
            lastY = contentY
        }

        header: Item {
            width: feedList.width
            height: headerColumn.implicitHeight + view.topPadding
            Column {
                id: headerColumn
                x: (parent.width - width) / 2
                y: view.topPadding
                width: view.columnWidth
                spacing: 10
                topPadding: 8
                bottomPadding: 8

                Item {
                    width: parent.width
                    height: 44
                    Text {
                        anchors.left: parent.left
                        anchors.right: settingsButton.left
                        anchors.verticalCenter: parent.verticalCenter
                        text: view.page.title
                        font.family: KovraTheme.condensedFont
                        font.pixelSize: 18
                        font.weight: Font.DemiBold
                        color: KovraTheme.text
                        elide: Text.ElideRight
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                    }
                    T.Button {
                        id: settingsButton
                        objectName: "feed-settings"
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        implicitWidth: 44
                        implicitHeight: 44
                        padding: 11
                        enabled: !view.page.loading
                        focusPolicy: Qt.StrongFocus
                        Accessible.role: Accessible.Button
                        Accessible.name: "Настройки ленты"
                        onClicked: settingsMenu.open()
                        contentItem: FeedIcon {
                            name: "tune"
                            color: settingsButton.enabled ? KovraTheme.accent : KovraTheme.disabledText
                        }
                        background: Rectangle {
                            radius: width / 2
                            color: settingsButton.down ? KovraTheme.iconPressed
                                 : settingsButton.hovered ? Qt.rgba(0.8, 0.64, 0.36, 0.08) : "transparent"
                            border.width: settingsButton.visualFocus ? 1.5 : 0
                            border.color: KovraTheme.accent
                        }
                        KovraToolTip {
                            visible: settingsButton.hovered
                            text: "Настройки ленты"
                        }
                        KovraMenu {
                            id: settingsMenu
                            objectName: "feed-settings-menu"
                            x: settingsButton.width - width
                            y: settingsButton.height + 4
                            KovraMenuItem {
                                text: "Мои интересы"
                                onTriggered: view.page.settingsAction("interests")
                            }
                            KovraMenuItem {
                                id: savedEntry
                                text: "Сохранённое"
                                rightPadding: 40
                                Accessible.checkable: true
                                Accessible.checked: view.page.saved
                                onTriggered: view.page.settingsAction("saved")
                                Text {
                                    anchors.right: parent.right
                                    anchors.rightMargin: 14
                                    anchors.verticalCenter: parent.verticalCenter
                                    visible: view.page.saved
                                    text: "✓"
                                    font.family: KovraTheme.bodyFont
                                    font.pixelSize: 16
                                    color: KovraTheme.accent
                                }
                            }
                        }
                    }
                }

                KovraButton {
                    objectName: "feed-new-posts"
                    visible: view.page.newCount >= 1
                    primary: false
                    text: view.page.newPostsLabel
                    onClicked: {
                        feedList.positionViewAtBeginning()
                        view.page.showNew()
                    }
                }

                KovraText {
                    width: parent.width
                    visible: text.length > 0
                    text: view.page.error
                    color: KovraTheme.error
                    Accessible.role: Accessible.AlertMessage
                    Accessible.name: text
                }

                KovraText {
                    width: parent.width
                    visible: view.page.showsEmpty
                    topPadding: 24
                    horizontalAlignment: Text.AlignHCenter
                    muted: true
                    text: "Публикаций пока нет. Подпишитесь на объекты и выберите интересы. Когда они опубликуют фото или видео, записи появятся здесь."
                }
            }
        }

        delegate: Item {
            id: row
            required property var model
            width: feedList.width
            height: card.height
            PostCardView {
                id: card
                x: (row.width - width) / 2
                width: view.columnWidth
                height: implicitHeight
                list: view.page.posts
                postId: row.model.id
                viewport: feedList
            }
        }

        footer: Item {
            width: feedList.width
            height: footerColumn.implicitHeight + view.bottomPadding
            Column {
                id: footerColumn
                anchors.horizontalCenter: parent.horizontalCenter
                topPadding: 16
                spacing: 8
                KovraBusyIndicator {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 28
                    height: 28
                    running: view.page.loading
                }
                KovraTextButton {
                    objectName: "feed-more"
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: view.page.showsMore
                    text: "Показать ещё"
                    onClicked: view.page.loadMore()
                }
            }
        }
    }
}
