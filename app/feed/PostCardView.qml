import QtQuick
import QtQuick.Templates as T
import Kovra.Feed
import Kovra.Theme

// One post of a post list: the media with its overlaid header, caption and
// action bar, and the comment strip below. Everything it shows and does
// comes from its PostCard; the view only reports what it sees (the share of
// the card on screen, the page on screen, a photo's first frame).
//
// As a list delegate, a wrapper hands it the list, the id and the scrolling
// area, e.g. `delegate: Item { required property var model; PostCardView {
// list: posts; postId: model.id; viewport: ListView.view } }`.
Item {
    id: card
    required property PostList list
    required property string postId
    // The scrolling area the card sits in; the card counts as on screen by
    // the share of it inside this area.
    property Item viewport: null
    readonly property PostCard cardState: postCard

    implicitWidth: 650
    implicitHeight: media.height + commentStrip.height

    PostCard {
        id: postCard
        list: card.list
        postId: card.postId
    }

    // The share of the card inside its scrolling area, reported whenever the
    // card or the area moves.
    function reportVisibility() {
        postCard.measureVisibility(card)
    }
    Connections {
        target: card.viewport
        ignoreUnknownSignals: true
        function onContentYChanged() { card.reportVisibility() }
        function onHeightChanged() { card.reportVisibility() }
        // Rows coming or going above move the card without a scroll.
        function onOriginYChanged() { card.reportVisibility() }
        function onContentHeightChanged() { card.reportVisibility() }
    }
    onYChanged: reportVisibility()
    onHeightChanged: reportVisibility()
    onVisibleChanged: reportVisibility()
    onViewportChanged: reportVisibility()
    Component.onCompleted: reportVisibility()

    // A white icon control over the media, named for screen readers by its tooltip.
    component OverlayButton: T.Button {
        id: control
        property string iconName
        property string toolTip
        property color plate: "transparent"
        implicitWidth: 40
        implicitHeight: 40
        focusPolicy: Qt.StrongFocus
        Accessible.role: Accessible.Button
        Accessible.name: toolTip
        contentItem: FeedIcon {
            name: control.iconName
            color: control.enabled ? "white" : Qt.rgba(1, 1, 1, 0.35)
        }
        padding: 9
        background: Rectangle {
            radius: 12
            color: control.down ? Qt.rgba(1, 1, 1, 0.18) : control.hovered ? Qt.rgba(1, 1, 1, 0.1) : control.plate
            border.width: control.visualFocus ? 1.5 : 0
            border.color: KovraTheme.accent
        }
        KovraToolTip {
            visible: control.hovered && control.toolTip.length > 0
            text: control.toolTip
        }
    }

    Rectangle {
        id: media
        width: card.width
        readonly property real clipHeight: Math.min(width * 16 / 9,
                                                    Math.max(240, (card.Window.height > 0 ? card.Window.height : 800) - 208))
        height: postCard.isVideo ? (clipLoader.item && clipLoader.item.implicitHeight > 0
                                    ? clipLoader.item.implicitHeight : clipHeight)
                                 : width
        color: "#080B0D"
        clip: true

        // A video post shows its first clip only.
        Loader {
            id: clipLoader
            anchors.fill: parent
            active: postCard.isVideo
            sourceComponent: ClipVideoView {
                api: postCard.api
                active: postCard.active
                url: postCard.videoPath
                posterUrl: postCard.posterPath
                onViewQualified: postCard.reportVideoView()
            }
        }

        // The photos, one page each. The card holds the page on screen: a
        // swipe reports where it came to rest, and a change of the card's
        // page (the arrows) slides the pager there.
        ListView {
            id: pager
            objectName: "post-pager"
            anchors.fill: parent
            visible: !postCard.isVideo
            orientation: ListView.Horizontal
            snapMode: ListView.SnapOneItem
            boundsBehavior: Flickable.StopAtBounds
            interactive: count > 1
            clip: true
            model: postCard.photoPaths
            readonly property int restingPage: width > 0 ? Math.round((contentX - originX) / width) : 0
            function show(page) {
                slide.stop()
                slide.to = originX + page * width
                slide.start()
            }
            onMovementEnded: postCard.setPage(restingPage)
            onWidthChanged: contentX = originX + postCard.page * width
            NumberAnimation {
                id: slide
                target: pager
                property: "contentX"
                duration: 260
                easing.type: Easing.OutCubic
            }
            delegate: Item {
                id: page
                required property string modelData
                required property int index
                width: pager.width
                height: pager.height
                PostPhotoItem {
                    id: photo
                    anchors.fill: parent
                    api: postCard.api
                    path: page.modelData
                    Accessible.role: Accessible.Graphic
                    Accessible.name: "Фото " + (page.index + 1)
                    onStatusChanged: if (status === PostPhotoItem.Ready) postCard.pageLoaded(page.index)
                    Component.onCompleted: if (status === PostPhotoItem.Ready) postCard.pageLoaded(page.index)
                }
                KovraBusyIndicator {
                    anchors.centerIn: parent
                    width: 28
                    height: 28
                    running: photo.status === PostPhotoItem.Loading
                    visible: running
                }
                Text {
                    anchors.centerIn: parent
                    visible: photo.status === PostPhotoItem.Failed
                    text: "Изображение недоступно"
                    font.family: KovraTheme.bodyFont
                    font.pixelSize: 13
                    color: KovraTheme.muted
                }
            }
        }
        Connections {
            target: postCard
            function onChanged() {
                if (!pager.moving && pager.restingPage !== postCard.page)
                    pager.show(postCard.page)
            }
        }

        // Shading, so that the white controls stay legible over any photo.
        Rectangle {
            width: 56
            height: parent.height
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: Qt.rgba(0, 0, 0, 0.35) }
                GradientStop { position: 1; color: "transparent" }
            }
        }
        Rectangle {
            x: parent.width - width
            width: 56
            height: parent.height
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: "transparent" }
                GradientStop { position: 1; color: Qt.rgba(0, 0, 0, 0.35) }
            }
        }
        Rectangle {
            y: parent.height - height
            width: parent.width
            height: 148
            gradient: Gradient {
                GradientStop { position: 0; color: "transparent" }
                GradientStop { position: 1; color: Qt.rgba(0, 0, 0, 0.72) }
            }
        }
        Rectangle {
            width: parent.width
            height: 76
            gradient: Gradient {
                GradientStop { position: 0; color: Qt.rgba(0, 0, 0, 0.6) }
                GradientStop { position: 1; color: "transparent" }
            }
        }

        // The header: logo, name (opens the object's page), post menu.
        MediaOverlay {
            id: header
            x: 8
            y: 8
            width: parent.width - 16
            height: 48
            radius: 16

            Rectangle {
                id: logoBox
                x: 8
                anchors.verticalCenter: parent.verticalCenter
                width: 32
                height: 32
                radius: 8
                color: Qt.rgba(1, 1, 1, 0.08)
                clip: true
                PostPhotoItem {
                    id: logo
                    anchors.fill: parent
                    api: postCard.api
                    path: postCard.logoPath
                    visible: status === PostPhotoItem.Ready
                }
                FeedIcon {
                    anchors.centerIn: parent
                    width: 20
                    height: 20
                    visible: !logo.visible
                    name: "storefront"
                    color: "white"
                }
            }
            Text {
                id: name
                anchors.left: logoBox.right
                anchors.leftMargin: 10
                anchors.right: menuButton.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                text: postCard.headerName
                font.family: KovraTheme.bodyFont
                font.pixelSize: 12
                font.weight: Font.DemiBold
                color: "white"
                elide: Text.ElideRight
                maximumLineCount: 1
                Accessible.role: Accessible.Link
                Accessible.name: postCard.headerToolTip
                HoverHandler {
                    id: nameHover
                    cursorShape: Qt.PointingHandCursor
                }
                TapHandler {
                    onTapped: postCard.openObject()
                }
                KovraToolTip {
                    visible: nameHover.hovered
                    text: postCard.headerToolTip
                }
            }
            OverlayButton {
                id: menuButton
                objectName: "post-menu-button"
                anchors.right: parent.right
                anchors.rightMargin: 4
                anchors.verticalCenter: parent.verticalCenter
                iconName: "more"
                toolTip: "Меню публикации"
                enabled: !postCard.busy
                onClicked: postMenu.open()
                KovraMenu {
                    id: postMenu
                    objectName: "post-menu"
                    x: menuButton.width - width
                    y: menuButton.height + 4
                    KovraMenuItem {
                        text: postCard.repostLabel
                        onTriggered: postCard.trigger("repost")
                    }
                    KovraMenuItem {
                        text: "Неинтересно"
                        onTriggered: postCard.trigger("hidepost")
                    }
                    KovraMenuItem {
                        text: "Скрыть этот объект"
                        onTriggered: postCard.trigger("hideobject")
                    }
                }
            }
        }

        // Several photos: where the pager stands, and a step either way.
        MediaOverlay {
            visible: postCard.showsPager
            anchors.right: parent.right
            anchors.rightMargin: 10
            y: 60
            width: indicator.implicitWidth + 16
            height: indicator.implicitHeight + 8
            radius: 12
            Text {
                id: indicator
                anchors.centerIn: parent
                text: postCard.pageIndicator
                font.family: KovraTheme.bodyFont
                font.pixelSize: 12
                color: "white"
            }
        }
        OverlayButton {
            visible: postCard.showsPager
            x: 8
            y: 100 + Math.max(0, (parent.height - 210 - height) / 2)
            width: 40
            height: 64
            iconName: "chevron-left"
            toolTip: "Предыдущее фото"
            plate: Qt.rgba(0, 0, 0, 0.38)
            enabled: postCard.canGoBack
            onClicked: postCard.setPage(postCard.page - 1)
        }
        OverlayButton {
            visible: postCard.showsPager
            x: parent.width - width - 8
            y: 100 + Math.max(0, (parent.height - 210 - height) / 2)
            width: 40
            height: 64
            iconName: "chevron-right"
            toolTip: "Следующее фото"
            plate: Qt.rgba(0, 0, 0, 0.38)
            enabled: postCard.canGoForward
            onClicked: postCard.setPage(postCard.page + 1)
        }

        // The caption strip opens the details.
        T.AbstractButton {
            id: captionStrip
            x: 12
            width: parent.width - 24
            height: 44
            y: parent.height - 60 - height
            focusPolicy: Qt.StrongFocus
            Accessible.role: Accessible.Button
            Accessible.name: postCard.captionAccessibleName
            onClicked: postCard.openDetails()
            contentItem: Item {
                Text {
                    anchors.left: parent.left
                    anchors.right: expandIcon.left
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    text: postCard.displayCaption
                    font.family: KovraTheme.bodyFont
                    font.pixelSize: 13
                    color: "white"
                    style: Text.Raised
                    styleColor: Qt.rgba(0, 0, 0, 0.8)
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                FeedIcon {
                    id: expandIcon
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: 18
                    height: 18
                    name: "expand"
                    color: "white"
                }
            }
            background: Rectangle {
                radius: 10
                color: captionStrip.hovered ? Qt.rgba(1, 1, 1, 0.06) : "transparent"
                border.width: captionStrip.visualFocus ? 1.5 : 0
                border.color: KovraTheme.accent
            }
        }

        // The action bar: follow, save, like, dislike.
        MediaOverlay {
            id: actionBar
            width: 300
            height: 48
            x: (parent.width - width) / 2
            y: parent.height - 10 - height
            radius: 18
            inset: 6
            Row {
                anchors.centerIn: parent
                Repeater {
                    model: postCard.actions
                    delegate: T.Button {
                        id: action
                        required property var modelData
                        objectName: "action-" + modelData.key
                        width: modelData.hasCount ? 80 : 48
                        height: 48
                        enabled: !postCard.busy
                        focusPolicy: Qt.StrongFocus
                        Accessible.role: Accessible.Button
                        Accessible.name: modelData.accessibleName
                        Accessible.checkable: true
                        Accessible.checked: modelData.toggled
                        onClicked: postCard.trigger(modelData.key)
                        contentItem: Item {
                            Row {
                                anchors.centerIn: parent
                                spacing: 5
                                FeedIcon {
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: 19
                                    height: 19
                                    name: action.modelData.icon
                                    color: action.modelData.toggled ? "#CCA35B" : "white"
                                    opacity: action.enabled ? 1 : 0.5
                                }
                                Text {
                                    anchors.verticalCenter: parent.verticalCenter
                                    visible: action.modelData.hasCount
                                    width: Math.min(implicitWidth, 44)
                                    text: action.modelData.count
                                    font.family: KovraTheme.bodyFont
                                    font.pixelSize: 11
                                    font.weight: Font.DemiBold
                                    fontSizeMode: Text.HorizontalFit
                                    minimumPixelSize: 8
                                    color: "white"
                                }
                            }
                        }
                        background: Rectangle {
                            radius: 12
                            y: 4
                            height: parent.height - 8
                            color: action.modelData.toggled ? Qt.rgba(0.8, 0.64, 0.36, 0.18)
                                 : action.hovered ? Qt.rgba(1, 1, 1, 0.08) : "transparent"
                            border.width: action.visualFocus ? 1.5 : 0
                            border.color: KovraTheme.accent
                        }
                        KovraToolTip {
                            visible: action.hovered
                            text: action.modelData.accessibleName
                        }
                    }
                }
            }
        }

        // Short messages of the card's actions.
        KovraSnackBar {
            x: (parent.width - width) / 2
            y: parent.height - 120 - height
            width: Math.min(implicitWidth, parent.width - 24)
            text: postCard.message
        }
    }

    // The comment strip: the newest comment or an invitation, and the count.
    T.AbstractButton {
        id: commentStrip
        anchors.top: media.bottom
        width: card.width
        height: 48
        focusPolicy: Qt.StrongFocus
        Accessible.role: Accessible.Button
        Accessible.name: postCard.commentLine
        onClicked: postCard.openComments()
        contentItem: Item {
            FeedIcon {
                id: commentIcon
                x: 14
                anchors.verticalCenter: parent.verticalCenter
                width: 18
                height: 18
                name: "comment"
                color: KovraTheme.muted
            }
            Text {
                anchors.left: commentIcon.right
                anchors.leftMargin: 10
                anchors.right: commentNumber.left
                anchors.rightMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                text: postCard.commentLine
                font.family: KovraTheme.bodyFont
                font.pixelSize: 12
                color: KovraTheme.text
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Text {
                id: commentNumber
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                text: postCard.commentCount
                font.family: KovraTheme.bodyFont
                font.pixelSize: 12
                font.weight: Font.DemiBold
                color: KovraTheme.muted
            }
        }
        background: Rectangle {
            color: commentStrip.hovered ? KovraTheme.raised : KovraTheme.surface
            border.width: commentStrip.visualFocus ? 1.5 : 0
            border.color: KovraTheme.accent
        }
    }
}
