import QtQuick
import QtQuick.Templates as T
import Kovra.Feed
import Kovra.Media
import Kovra.Theme

// The post composer. A tap outside or Escape asks the composer whether it may
// go (it asks "Выйти без сохранения?" when something would be lost); while a
// save runs every input is held. Everything shown comes from the composer.
Item {
    id: view
    required property ComposePost viewState

    // An icon-only action, named for screen readers by its tooltip.
    component IconAction: T.Button {
        id: control
        property string iconName
        property string toolTip
        implicitWidth: 44
        implicitHeight: 44
        padding: 11
        focusPolicy: Qt.StrongFocus
        Accessible.role: Accessible.Button
        Accessible.name: toolTip
        contentItem: FeedIcon {
            name: control.iconName
            color: control.enabled ? KovraTheme.accent : KovraTheme.disabledText
        }
        background: Rectangle {
            radius: 12
            color: control.down ? KovraTheme.iconPressed
                 : control.hovered ? Qt.rgba(0.8, 0.64, 0.36, 0.08) : "transparent"
            border.width: control.visualFocus ? 1.5 : 0
            border.color: KovraTheme.accent
        }
        KovraToolTip {
            visible: control.hovered && control.toolTip.length > 0
            text: control.toolTip
        }
    }

    // A secondary button with an icon before its text.
    component MediaButton: T.Button {
        id: control
        property string iconName
        implicitWidth: row.implicitWidth + leftPadding + rightPadding
        implicitHeight: KovraTheme.controlHeight
        leftPadding: 14
        rightPadding: 16
        focusPolicy: Qt.StrongFocus
        Accessible.role: Accessible.Button
        Accessible.name: text
        contentItem: Item {
            implicitWidth: row.implicitWidth
            Row {
                id: row
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                FeedIcon {
                    width: 20
                    height: 20
                    anchors.verticalCenter: parent.verticalCenter
                    name: control.iconName
                    color: control.enabled ? KovraTheme.accent : KovraTheme.disabledText
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: control.text
                    font.family: KovraTheme.bodyFont
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: control.enabled ? KovraTheme.text : KovraTheme.disabledText
                }
            }
        }
        background: IndustrialShape {
            radius: 12
            fill: control.enabled ? KovraTheme.secondaryTop : KovraTheme.disabledTop
            fillBottom: control.enabled ? KovraTheme.secondaryBottom : KovraTheme.disabledBottom
            outline: control.visualFocus ? KovraTheme.accent
                   : control.enabled ? KovraTheme.outline : KovraTheme.disabledOutline
            outlineWidth: control.visualFocus ? 1.5 : 0.8
            overlay: control.down ? Qt.rgba(0.8, 0.64, 0.36, 0.12)
                   : control.hovered ? Qt.rgba(0.8, 0.64, 0.36, 0.06) : "transparent"
        }
    }

    // The caption: two lines at first, growing to five, then scrolling; the
    // count of typed characters under it.
    component CaptionField: FocusScope {
        id: field
        property string label
        property int limit: 2000
        property alias text: area.text
        signal edited(string text)
        readonly property int visibleLines: Math.max(2, Math.min(5, area.lineCount))
        implicitHeight: box.height + counter.height + 4
        activeFocusOnTab: true
        Accessible.name: label

        IndustrialInputBorder {
            id: box
            width: parent.width
            height: 34 + field.visibleLines * 20 + 10
            radius: 12
            fill: KovraTheme.inputFill
            opacity: field.enabled ? 1 : 0.6
            outline: area.activeFocus ? KovraTheme.accent : KovraTheme.outline
            outlineWidth: area.activeFocus ? 1.5 : 0.8

            Text {
                x: 14
                y: 8
                text: field.label
                font.family: KovraTheme.bodyFont
                font.pixelSize: 12
                color: area.activeFocus ? KovraTheme.accent : KovraTheme.muted
            }
            Flickable {
                id: scroller
                x: 14
                y: 26
                width: parent.width - 28
                height: parent.height - 34
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                T.TextArea.flickable: T.TextArea {
                    id: area
                    focus: true
                    padding: 0
                    wrapMode: TextEdit.Wrap
                    font.family: KovraTheme.bodyFont
                    font.pixelSize: 15
                    color: KovraTheme.text
                    selectionColor: KovraTheme.selected
                    Accessible.name: field.label
                    onTextChanged: if (activeFocus) field.edited(text)
                }
            }
        }
        Text {
            id: counter
            anchors.top: box.bottom
            anchors.topMargin: 4
            anchors.right: parent.right
            anchors.rightMargin: 14
            text: area.length + " / " + field.limit
            font.family: KovraTheme.bodyFont
            font.pixelSize: 11
            color: KovraTheme.hint
        }
    }

    KovraDialog {
        id: dialog
        readonly property ComposePost state: view.viewState
        parent: T.Overlay.overlay
        width: 560
        visible: true
        // Taps outside and Escape go through the composer's own guard.
        closePolicy: T.Popup.NoAutoClose
        T.Overlay.onPressed: dialog.state.dismiss()

        header: Item {
            implicitHeight: Math.max(titleText.y + titleText.implicitHeight, closeButton.y + closeButton.height) + 4
            Text {
                id: titleText
                x: 22
                y: 18
                width: parent.width - x - closeButton.width - 26
                text: dialog.state.title
                font.family: KovraTheme.condensedFont
                font.pixelSize: 17
                font.weight: Font.DemiBold
                color: KovraTheme.text
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            IconAction {
                id: closeButton
                objectName: "composeClose"
                anchors.right: parent.right
                anchors.rightMargin: 14
                y: 8
                iconName: "close"
                toolTip: "Закрыть"
                enabled: !dialog.state.saving
                onClicked: dialog.state.close()
            }
        }

        contentItem: Flickable {
            id: scroller
            implicitHeight: Math.min(column.implicitHeight,
                                     Math.max(240, (dialog.parent ? dialog.parent.height : 800) - 200))
            contentWidth: width
            contentHeight: column.implicitHeight
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            T.ScrollBar.vertical: KovraScrollBar {}

            Shortcut {
                sequences: [StandardKey.Cancel]
                enabled: dialog.state.question === ComposePost.NoQuestion
                onActivated: dialog.state.dismiss()
            }

            Column {
                id: column
                width: scroller.width - 8
                spacing: 12

                KovraText {
                    width: parent.width
                    visible: dialog.state.editing
                    text: "Описание, товар и файлы сохранятся вместе. При ошибке прежняя запись останется на месте."
                    font.pixelSize: 12
                    muted: true
                }
                KovraText {
                    width: parent.width
                    visible: dialog.state.editing && !dialog.state.mediaEditable
                    text: "Правка файлов требует обновления сервера. Сейчас доступны описание и связь с товаром."
                    font.pixelSize: 12
                    color: KovraTheme.accent
                }
                Flow {
                    width: parent.width
                    spacing: 10
                    MediaButton {
                        objectName: "composePhoto"
                        text: "Фото"
                        iconName: "photo"
                        enabled: dialog.state.canPickPhoto
                        onClicked: dialog.state.pickPhoto()
                    }
                    MediaButton {
                        objectName: "composeVideo"
                        text: "Видео"
                        iconName: "video"
                        enabled: dialog.state.canPickVideo
                        onClicked: dialog.state.pickVideo()
                    }
                }
                KovraText {
                    width: parent.width
                    text: "До 5 квадратных фото или вертикальное видео до 60 сек."
                    font.pixelSize: 11
                    muted: true
                }

                Flow {
                    width: parent.width
                    spacing: 8
                    visible: dialog.state.tiles.length > 0
                    Repeater {
                        model: dialog.state.tiles
                        delegate: Item {
                            id: tile
                            required property var modelData
                            required property int index
                            width: 100
                            height: preview.height + label.height + actions.height + 12

                            Rectangle {
                                id: preview
                                width: 90
                                height: 90
                                anchors.horizontalCenter: parent.horizontalCenter
                                radius: 10
                                color: KovraTheme.raised
                                border.width: 0.8
                                border.color: KovraTheme.outline
                                clip: true
                                Accessible.role: Accessible.Graphic
                                Accessible.name: tile.modelData.label

                                // A photo picked here.
                                PictureItem {
                                    anchors.fill: parent
                                    anchors.margins: 1
                                    visible: tile.modelData.isNew && tile.modelData.purpose === "photo"
                                    fit: PictureItem.Cover
                                    image: dialog.state.thumbnail(tile.index)
                                }
                                // A file the post already carries.
                                PostPhotoItem {
                                    id: attached
                                    anchors.fill: parent
                                    anchors.margins: 1
                                    visible: !tile.modelData.isNew && status === PostPhotoItem.Ready
                                    fit: PictureItem.Cover
                                    api: dialog.state.api
                                    path: tile.modelData.isNew ? "" : tile.modelData.path
                                }
                                FeedIcon {
                                    anchors.centerIn: parent
                                    width: 34
                                    height: 34
                                    visible: tile.modelData.isNew && tile.modelData.purpose === "video"
                                    name: "video"
                                    color: KovraTheme.accent
                                }
                                FeedIcon {
                                    anchors.centerIn: parent
                                    width: 30
                                    height: 30
                                    visible: !tile.modelData.isNew
                                             && (attached.status === PostPhotoItem.Failed
                                                 || attached.status === PostPhotoItem.Empty)
                                    name: "image-off"
                                    color: KovraTheme.muted
                                }
                                Rectangle {
                                    // A still picture of a video is marked as one.
                                    visible: !tile.modelData.isNew && tile.modelData.purpose === "video"
                                             && attached.status === PostPhotoItem.Ready
                                    anchors.right: parent.right
                                    anchors.bottom: parent.bottom
                                    anchors.margins: 5
                                    width: 24
                                    height: 24
                                    radius: 6
                                    color: Qt.rgba(0, 0, 0, 0.55)
                                    FeedIcon {
                                        anchors.fill: parent
                                        anchors.margins: 3
                                        name: "video"
                                        color: "white"
                                    }
                                }
                            }
                            KovraText {
                                id: label
                                anchors.top: preview.bottom
                                anchors.topMargin: 4
                                width: parent.width
                                horizontalAlignment: Text.AlignHCenter
                                text: tile.modelData.label
                                font.pixelSize: 12
                            }
                            Row {
                                id: actions
                                anchors.top: label.bottom
                                anchors.topMargin: 2
                                anchors.horizontalCenter: parent.horizontalCenter
                                IconAction {
                                    iconName: "arrow-back"
                                    toolTip: "Передвинуть раньше"
                                    enabled: tile.modelData.canMoveEarlier
                                    onClicked: dialog.state.moveEarlier(tile.index)
                                }
                                IconAction {
                                    iconName: "delete"
                                    toolTip: "Убрать файл из черновика"
                                    enabled: tile.modelData.canRemove
                                    onClicked: dialog.state.removeDraft(tile.index)
                                }
                            }
                        }
                    }
                }

                Row {
                    spacing: 14
                    visible: dialog.state.showsCoverButton || dialog.state.hasCover
                    MediaButton {
                        objectName: "composeCover"
                        anchors.verticalCenter: parent.verticalCenter
                        visible: dialog.state.showsCoverButton
                        text: "Обложка видео"
                        iconName: "photo"
                        enabled: !dialog.state.saving
                        onClicked: dialog.state.pickCover()
                    }
                    Rectangle {
                        visible: dialog.state.hasCover
                        height: 90
                        width: coverPicture.image.width > 0
                               ? Math.round(90 * coverPicture.image.width / coverPicture.image.height) : 51
                        radius: 8
                        color: KovraTheme.raised
                        border.width: 0.8
                        border.color: KovraTheme.outline
                        clip: true
                        Accessible.role: Accessible.Graphic
                        Accessible.name: "Обложка видео"
                        PictureItem {
                            id: coverPicture
                            anchors.fill: parent
                            anchors.margins: 1
                            fit: PictureItem.Cover
                            image: dialog.state.coverThumbnail
                        }
                    }
                }

                CaptionField {
                    objectName: "composeCaption"
                    width: parent.width
                    label: "Описание"
                    limit: 2000
                    text: dialog.state.caption
                    enabled: !dialog.state.saving
                    focus: true
                    onEdited: (text) => dialog.state.caption = text
                }
                KovraTextField {
                    objectName: "composeTags"
                    width: parent.width
                    label: "Теги и темы"
                    maximumLength: 500
                    text: dialog.state.tags
                    enabled: !dialog.state.saving
                    onTextEdited: dialog.state.tags = text
                }
                KovraTextField {
                    objectName: "composeService"
                    width: parent.width
                    label: "Услуга · необязательно"
                    maximumLength: 500
                    text: dialog.state.service
                    enabled: !dialog.state.saving
                    onTextEdited: dialog.state.service = text
                }
                KovraComboBox {
                    objectName: "composeProduct"
                    width: parent.width
                    label: "Товар этого объекта"
                    model: dialog.state.productEntries
                    currentIndex: dialog.state.productIndex
                    enabled: !dialog.state.saving
                    onActivated: (index) => dialog.state.chooseProduct(index)
                }
            }
        }

        // The error and the progress stay in sight under a long form, next
        // to the actions they concern.
        footer: Column {
            spacing: 8
            leftPadding: 22
            rightPadding: 22
            bottomPadding: 20
            topPadding: 8
            KovraText {
                objectName: "composeError"
                width: parent.width - 44
                visible: text.length > 0
                text: dialog.state.error
                color: KovraTheme.error
                Accessible.role: Accessible.AlertMessage
                Accessible.name: text
            }
            Row {
                width: parent.width - 44
                spacing: 10
                visible: dialog.state.showsProgress
                KovraBusyIndicator {
                    width: 18
                    height: 18
                    anchors.verticalCenter: parent.verticalCenter
                    running: parent.visible
                }
                KovraText {
                    width: parent.width - 28
                    anchors.verticalCenter: parent.verticalCenter
                    text: dialog.state.progressText
                    font.pixelSize: 12
                    muted: true
                }
            }
            Row {
                spacing: 10
                layoutDirection: Qt.RightToLeft
                width: parent.width - 44
                KovraButton {
                    objectName: "composeSave"
                    text: dialog.state.saveLabel
                    enabled: dialog.state.canSave
                    onClicked: dialog.state.save()
                }
                KovraButton {
                    text: "Отмена"
                    primary: false
                    enabled: !dialog.state.saving
                    onClicked: dialog.state.close()
                }
            }
        }
    }

    // "Заменить медиа?" and "Выйти без сохранения?": Escape is the cautious
    // answer; a tap outside changes nothing.
    KovraDialog {
        id: question
        readonly property ComposePost state: view.viewState
        readonly property bool replacing: state.question === ComposePost.ReplaceMedia
        parent: T.Overlay.overlay
        width: 440
        title: replacing ? "Заменить медиа?" : "Выйти без сохранения?"
        visible: state.question !== ComposePost.NoQuestion
        closePolicy: T.Popup.CloseOnEscape
        onRejected: question.state.answer(false)
        contentItem: KovraText {
            width: question.availableWidth
            text: question.replacing ? "Текущие файлы останутся в опубликованной записи до успешного сохранения."
                                     : "Можно вернуться к правке. Опубликованная запись пока не изменилась."
        }
        footer: Row {
            spacing: 10
            layoutDirection: Qt.RightToLeft
            leftPadding: 22
            rightPadding: 22
            bottomPadding: 20
            topPadding: 8
            KovraButton {
                objectName: "questionAccept"
                text: question.replacing ? "Заменить" : "Не сохранять"
                onClicked: question.state.answer(true)
            }
            KovraButton {
                objectName: "questionDecline"
                text: question.replacing ? "Отмена" : "Продолжить правку"
                primary: false
                focus: true
                onClicked: question.state.answer(false)
            }
        }
    }
}
