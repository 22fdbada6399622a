import QtQuick
import QtQuick.Templates as T
import Kovra.Business
import Kovra.Feed
import Kovra.Theme

// An object's public page: a shop's storefront with its texts and posts
// below the catalogue, or the object card, texts, products and posts of any
// other kind. Everything shown comes from the page's state.
Rectangle {
    id: view
    required property PublicObjectPage viewState
    readonly property PublicObjectPage page: viewState
    readonly property real columnWidth: Math.min(1100, view.width - 32)
    color: KovraTheme.background
    focus: true
    Keys.onEscapePressed: page.requestClose()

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
            onClicked: view.page.requestClose()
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

    // Before the first data: progress, or the failure and "Повторить".
    Column {
        visible: !view.page.loaded
        anchors.centerIn: parent
        width: Math.min(480, view.width - 48)
        spacing: 14
        KovraBusyIndicator {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 32
            height: 32
            visible: view.page.error.length === 0
            running: visible
        }
        KovraText {
            width: parent.width
            visible: view.page.error.length > 0
            horizontalAlignment: Text.AlignHCenter
            color: KovraTheme.error
            text: view.page.error
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }
        KovraButton {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: view.page.error.length > 0
            text: "Повторить"
            enabled: !view.page.loading
            onClicked: view.page.reload()
        }
    }

    // The object's texts, each on its own line.
    component ObjectTexts: Column {
        property var lines: []
        spacing: 6
        Repeater {
            model: parent.lines
            delegate: KovraText {
                required property string modelData
                width: parent.width
                wrapMode: Text.Wrap
                text: modelData
            }
        }
    }

    // A shop: the storefront in public mode; texts and posts follow the catalogue.
    Loader {
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        width: view.columnWidth
        x: (view.width - width) / 2
        active: view.page.loaded && view.page.isShop && view.page.storefront !== null
        visible: active
        sourceComponent: StorefrontView {
            id: shopGrid
            storefront: view.page.storefront
            topPadding: 8
            footer: Column {
                width: shopGrid.width
                spacing: 16
                topPadding: 24
                bottomPadding: 32
                ObjectTexts {
                    width: parent.width
                    visible: view.page.texts.length > 0
                    lines: view.page.texts
                }
                Repeater {
                    model: view.page.posts
                    delegate: PostCardView {
                        required property var model
                        x: (shopGrid.width - width) / 2
                        width: Math.min(560, shopGrid.width)
                        list: view.page.posts
                        postId: model.id
                        viewport: shopGrid
                    }
                }
            }
        }
    }

    // Any other kind: the object card with its follow toggle, the texts and
    // the products, then the posts.
    ListView {
        id: posts
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        width: view.columnWidth
        x: (view.width - width) / 2
        visible: view.page.loaded && !view.page.isShop
        spacing: 16
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        T.ScrollBar.vertical: KovraScrollBar {}
        model: visible ? view.page.posts : null

        header: Flow {
            width: posts.width
            spacing: 24
            bottomPadding: 24
            topPadding: 8
            ObjectVisual {
                width: 320
                height: 320
                object: view.page.objectCard
                api: view.page.api
                coverSource: view.page.coverSource
                logoSource: view.page.logoSource
            }
            Column {
                // Clear of the scroll bar.
                width: (posts.width >= 720 ? posts.width - 320 - 24 : posts.width) - 12
                spacing: 14
                ObjectTexts {
                    width: parent.width
                    lines: view.page.texts
                }
                Column {
                    width: parent.width
                    visible: view.page.productEntries.count > 0
                    Repeater {
                        model: view.page.productEntries
                        delegate: T.ItemDelegate {
                            id: entry
                            required property string name
                            required property string price
                            required property int index
                            width: parent.width
                            implicitHeight: 52
                            focusPolicy: Qt.StrongFocus
                            Accessible.name: name + ", " + price
                            onClicked: view.page.openProduct(index)
                            contentItem: Row {
                                spacing: 12
                                KovraText {
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: entry.width - priceText.implicitWidth - chevron.implicitWidth - 48
                                    wrapMode: Text.NoWrap
                                    elide: Text.ElideRight
                                    text: entry.name
                                }
                                KovraText {
                                    id: priceText
                                    anchors.verticalCenter: parent.verticalCenter
                                    color: KovraTheme.accent
                                    text: entry.price
                                }
                                Text {
                                    id: chevron
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: "›"
                                    color: KovraTheme.muted
                                    font.pixelSize: 22
                                }
                            }
                            leftPadding: 12
                            rightPadding: 12
                            background: Rectangle {
                                color: entry.down ? KovraTheme.raised : entry.hovered ? KovraTheme.surface : "transparent"
                                radius: 8
                                border.width: entry.visualFocus ? 1.5 : 0
                                border.color: KovraTheme.accent
                                Rectangle {
                                    anchors.bottom: parent.bottom
                                    width: parent.width
                                    height: 1
                                    color: KovraTheme.outline
                                    opacity: 0.5
                                }
                            }
                        }
                    }
                }
            }
        }

        delegate: PostCardView {
            required property var model
            x: (posts.width - width) / 2
            width: Math.min(560, posts.width)
            list: view.page.posts
            postId: model.id
            viewport: posts
        }
    }
}
