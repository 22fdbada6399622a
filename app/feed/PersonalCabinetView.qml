import QtQuick
import QtQuick.Templates as T
import Kovra.Feed
import Kovra.Theme

// "Личный кабинет": the posts of all the account's objects with the object
// filter, the sort, the note on how views are counted, one card per post
// with its picture, state, counters and actions, and the next page below.
Rectangle {
    id: view
    required property PersonalCabinet viewState
    readonly property PersonalCabinet page: viewState
    readonly property real columnWidth: Math.min(900, width - 40)
    readonly property bool actionsEnabled: !page.loading && !page.busy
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
            text: "Личный кабинет"
            font.pixelSize: 21
            wrapMode: Text.NoWrap
            elide: Text.ElideRight
        }
    }

    Column {
        id: controls
        anchors.top: header.bottom
        width: view.columnWidth
        x: (view.width - width) / 2
        spacing: 14
        topPadding: 12
        bottomPadding: 10
        property bool helpOpen: false

        KovraText {
            width: parent.width
            text: "Публикации всех ваших объектов"
            font.weight: Font.DemiBold
            font.pixelSize: 16
        }
        Row {
            width: parent.width
            spacing: 12
            KovraComboBox {
                id: objectChoice
                objectName: "cabinet-object"
                width: Math.min(360, controls.width)
                label: "Объект"
                model: view.page.objectChoices
                currentIndex: view.page.objectIndex
                enabled: !view.page.loading
                onActivated: (index) => view.page.selectObject(index)
            }
            KovraSegmentedButton {
                objectName: "cabinet-sort"
                anchors.verticalCenter: objectChoice.verticalCenter
                enabled: !view.page.loading
                segments: [{ text: "По дате", value: "recent" }, { text: "По просмотрам", value: "views" }]
                value: view.page.sort
                onActivated: (value) => view.page.selectSort(value)
            }
        }
        Column {
            width: parent.width
            spacing: 4
            T.Button {
                id: helpToggle
                objectName: "cabinet-help"
                implicitHeight: 40
                implicitWidth: helpRow.implicitWidth + 16
                leftPadding: 8
                rightPadding: 8
                focusPolicy: Qt.StrongFocus
                Accessible.name: "Как считаются просмотры"
                Accessible.role: Accessible.Button
                Accessible.checked: controls.helpOpen
                onClicked: controls.helpOpen = !controls.helpOpen
                contentItem: Row {
                    id: helpRow
                    spacing: 6
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Как считаются просмотры"
                        font.family: KovraTheme.bodyFont
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                        color: KovraTheme.accent
                    }
                    FeedIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 18
                        height: 18
                        name: "expand"
                        color: KovraTheme.accent
                        rotation: controls.helpOpen ? 0 : 180
                    }
                }
                background: Rectangle {
                    radius: 10
                    color: helpToggle.down ? Qt.rgba(0.8, 0.64, 0.36, 0.12)
                         : helpToggle.hovered ? Qt.rgba(0.8, 0.64, 0.36, 0.06) : "transparent"
                    border.width: helpToggle.visualFocus ? 1.5 : 0
                    border.color: KovraTheme.accent
                }
            }
            KovraText {
                width: parent.width
                leftPadding: 8
                visible: controls.helpOpen
                muted: true
                text: "Уникальный аккаунт: фото видно не менее65% непрерывно2секунды; видео воспроизводится столько же. Ваши собственные просмотры не учитываются. Метрика ведётся с этого обновления, старые показы не пересчитаны."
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
            text: "Публикаций пока нет. Создайте их внутри своего объекта."
            muted: true
        }
    }

    ListView {
        id: list
        objectName: "cabinet-list"
        anchors.top: controls.bottom
        anchors.bottom: parent.bottom
        width: view.columnWidth
        x: (view.width - width) / 2
        spacing: 14
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        T.ScrollBar.vertical: KovraScrollBar {}
        model: view.page.cards

        delegate: GlassSurface {
            id: card
            required property string postId
            required property string objectTitle
            required property string picture
            required property string caption
            required property string statusLine
            required property var counters
            required property bool canOpen
            required property bool canEdit
            required property bool canRemove
            required property string removeLabel
            width: list.width
            height: body.implicitHeight + 32

            Column {
                id: body
                x: 16
                y: 16
                width: card.width - 32
                spacing: 6

                Row {
                    width: parent.width
                    spacing: 16
                    // The first file's picture, whole, 100 high.
                    Rectangle {
                        id: pictureBox
                        visible: card.picture.length > 0
                        width: 178
                        height: 100
                        radius: 8
                        color: KovraTheme.inputFill
                        clip: true
                        PostPhotoItem {
                            id: poster
                            anchors.fill: parent
                            api: view.page.api
                            path: card.picture
                            Accessible.role: Accessible.Graphic
                            Accessible.name: "Изображение публикации"
                        }
                        KovraBusyIndicator {
                            anchors.centerIn: parent
                            width: 24
                            height: 24
                            running: poster.status === PostPhotoItem.Loading
                        }
                        FeedIcon {
                            anchors.centerIn: parent
                            width: 36
                            height: 36
                            visible: poster.status === PostPhotoItem.Failed
                            name: "image-missing"
                            color: KovraTheme.muted
                            Accessible.role: Accessible.Graphic
                            Accessible.name: "Изображение недоступно"
                        }
                    }
                    Column {
                        width: parent.width - (pictureBox.visible ? pictureBox.width + parent.spacing : 0)
                        spacing: 6
                        KovraText {
                            width: parent.width
                            text: card.objectTitle
                            font.weight: Font.DemiBold
                            wrapMode: Text.NoWrap
                            elide: Text.ElideRight
                        }
                        KovraText {
                            width: parent.width
                            visible: text.length > 0
                            text: card.caption
                            maximumLineCount: 2
                            elide: Text.ElideRight
                        }
                        KovraText {
                            width: parent.width
                            visible: text.length > 0
                            text: card.statusLine
                            font.pixelSize: 13
                            color: card.statusLine === "Ошибка подготовки" ? KovraTheme.error : KovraTheme.accent
                        }
                        Flow {
                            width: parent.width
                            spacing: 14
                            Repeater {
                                model: card.counters
                                delegate: KovraText {
                                    required property string modelData
                                    text: modelData
                                    muted: true
                                    font.pixelSize: 13
                                    wrapMode: Text.NoWrap
                                }
                            }
                        }
                    }
                }
                Flow {
                    width: parent.width
                    spacing: 4
                    KovraTextButton {
                        visible: card.canOpen
                        text: "Открыть"
                        enabled: !view.page.busy
                        onClicked: view.page.open(card.postId)
                    }
                    KovraTextButton {
                        visible: card.canEdit
                        text: "Изменить"
                        enabled: view.actionsEnabled
                        onClicked: view.page.edit(card.postId)
                    }
                    KovraTextButton {
                        visible: card.canRemove
                        text: card.removeLabel
                        enabled: view.actionsEnabled
                        onClicked: view.page.remove(card.postId)
                    }
                }
            }
        }

        footer: Column {
            width: list.width
            topPadding: 12
            bottomPadding: 32
            spacing: 8
            KovraBusyIndicator {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 28
                height: 28
                running: view.page.loading
            }
            KovraTextButton {
                objectName: "cabinet-more"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: view.page.showsMore
                text: "Ещё публикации"
                onClicked: view.page.loadMore()
            }
        }
    }
}
