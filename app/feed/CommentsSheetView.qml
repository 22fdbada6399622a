import QtQuick
import QtQuick.Templates as T
import Kovra.Feed
import Kovra.Theme

// A post's comments in a bottom sheet: the list page by page, the reader's
// own comments with their delete button, and the field to write one.
Item {
    id: view
    required property CommentsSheet viewState

    T.Popup {
        id: sheet
        parent: T.Overlay.overlay
        visible: true
        modal: true
        closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
        readonly property real areaHeight: parent ? parent.height : 800
        width: Math.min(parent ? parent.width : 800, 760)
        height: areaHeight * view.viewState.heightFraction
        x: ((parent ? parent.width : 800) - width) / 2
        // Above the on-screen keyboard, when there is one.
        y: areaHeight - height - Qt.inputMethod.keyboardRectangle.height
        topPadding: 0
        leftPadding: 20
        rightPadding: 20
        bottomPadding: 16
        onClosed: view.viewState.close()

        background: Item {
            clip: true
            IndustrialShape {
                width: parent.width
                height: parent.height + 20
                radius: 16
                fill: KovraTheme.background
                outline: KovraTheme.outline
                outlineWidth: 0.7
            }
        }
        T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.55) }

        contentItem: Item {
            // The grab handle: drag to resize, pull down to close.
            Item {
                id: handle
                width: parent.width
                height: 24
                property real startFraction: 0
                Rectangle {
                    anchors.centerIn: parent
                    width: 36
                    height: 4
                    radius: 4
                    color: KovraTheme.outline
                }
                DragHandler {
                    target: null
                    xAxis.enabled: false
                    onActiveChanged: {
                        if (active)
                            handle.startFraction = view.viewState.heightFraction;
                        else
                            view.viewState.dragEnded();
                    }
                    onTranslationChanged: view.viewState.dragTo(
                        handle.startFraction - translation.y / sheet.areaHeight)
                }
            }

            Text {
                id: title
                anchors.top: handle.bottom
                text: "Комментарии"
                font.family: KovraTheme.bodyFont
                font.pixelSize: 16
                font.weight: Font.DemiBold
                color: KovraTheme.text
            }

            Row {
                id: errorRow
                anchors.top: title.bottom
                anchors.topMargin: visible ? 8 : 0
                width: parent.width
                height: visible ? implicitHeight : 0
                visible: view.viewState.error.length > 0
                spacing: 8
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - retry.width - parent.spacing
                    text: view.viewState.error
                    wrapMode: Text.Wrap
                    font.family: KovraTheme.bodyFont
                    font.pixelSize: 13
                    color: KovraTheme.error
                }
                KovraTextButton {
                    id: retry
                    text: "Повторить"
                    onClicked: view.viewState.load(false)
                }
            }

            ListView {
                id: list
                anchors.top: errorRow.bottom
                anchors.topMargin: 8
                anchors.bottom: input.top
                anchors.bottomMargin: 8
                width: parent.width
                clip: true
                model: view.viewState.comments
                boundsBehavior: Flickable.StopAtBounds
                T.ScrollBar.vertical: KovraScrollBar {}

                delegate: Item {
                    id: entry
                    required property int index
                    required property string author
                    required property string text
                    required property bool mine
                    // Room at the right for the scroll bar.
                    width: ListView.view.width - 14
                    height: Math.max(entryColumn.implicitHeight + 12, mine ? 48 : 0)

                    Column {
                        id: entryColumn
                        y: 6
                        width: parent.width - (entry.mine ? remove.width + 8 : 0)
                        spacing: 2
                        Text {
                            width: parent.width
                            text: entry.author
                            elide: Text.ElideRight
                            font.family: KovraTheme.bodyFont
                            font.pixelSize: 12
                            font.weight: Font.DemiBold
                            color: KovraTheme.muted
                        }
                        Text {
                            width: parent.width
                            text: entry.text
                            wrapMode: Text.Wrap
                            textFormat: Text.PlainText
                            font.family: KovraTheme.bodyFont
                            font.pixelSize: 14
                            color: KovraTheme.text
                        }
                    }
                    KovraIconButton {
                        id: remove
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        visible: entry.mine
                        enabled: !view.viewState.sending
                        glyph: "✕"
                        toolTip: "Удалить мой комментарий"
                        onClicked: view.viewState.removeAt(entry.index)
                    }
                }

                footer: Column {
                    width: ListView.view ? ListView.view.width : 0
                    topPadding: 8
                    spacing: 8
                    Text {
                        width: parent.width
                        visible: view.viewState.empty
                        text: "Комментариев пока нет. Напишите первым."
                        wrapMode: Text.Wrap
                        horizontalAlignment: Text.AlignHCenter
                        font.family: KovraTheme.bodyFont
                        font.pixelSize: 14
                        color: KovraTheme.muted
                    }
                    KovraBusyIndicator {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 28
                        height: 28
                        running: view.viewState.loading
                    }
                    KovraTextButton {
                        anchors.horizontalCenter: parent.horizontalCenter
                        visible: view.viewState.hasMore && !view.viewState.loading
                        text: "Ещё комментарии"
                        onClicked: view.viewState.load(true)
                    }
                }
            }

            Item {
                id: input
                anchors.bottom: parent.bottom
                width: parent.width
                height: field.height

                Rectangle {
                    id: field
                    width: parent.width - send.width - 8
                    // One to three lines; longer text scrolls inside.
                    height: Math.min(Math.max(area.implicitHeight, 20), 3 * 20) + 24
                    radius: 12
                    color: KovraTheme.inputFill
                    opacity: area.enabled ? 1 : 0.6
                    border.width: area.activeFocus ? 1.5 : 0.8
                    border.color: area.activeFocus ? KovraTheme.accent : KovraTheme.outline

                    Flickable {
                        id: scroller
                        x: 14
                        y: 12
                        width: parent.width - 28
                        height: parent.height - 24
                        clip: true
                        contentWidth: width
                        contentHeight: area.implicitHeight
                        boundsBehavior: Flickable.StopAtBounds
                        interactive: contentHeight > height

                        T.TextArea.flickable: T.TextArea {
                            id: area
                            width: scroller.width
                            padding: 0
                            focus: true
                            enabled: !view.viewState.sending
                            wrapMode: TextEdit.Wrap
                            font.family: KovraTheme.bodyFont
                            font.pixelSize: 15
                            color: KovraTheme.text
                            selectionColor: KovraTheme.selected
                            placeholderText: "Ваш комментарий"
                            Accessible.name: "Ваш комментарий"
                            text: view.viewState.text
                            onTextChanged: if (text !== view.viewState.text) view.viewState.text = text
                            // Enter starts a new line; Ctrl+Enter sends.
                            Keys.onPressed: (event) => {
                                if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
                                        && (event.modifiers & Qt.ControlModifier)) {
                                    view.viewState.send();
                                    event.accepted = true;
                                }
                            }

                            Text {
                                visible: area.text.length === 0 && area.preeditText.length === 0
                                text: area.placeholderText
                                font: area.font
                                color: KovraTheme.hint
                            }
                        }
                    }
                }

                KovraIconButton {
                    id: send
                    anchors.right: parent.right
                    anchors.bottom: field.bottom
                    width: 48
                    height: 48
                    enabled: !view.viewState.sending
                    glyph: view.viewState.sending ? "" : "➤"
                    toolTip: "Отправить комментарий"
                    onClicked: view.viewState.send()
                    KovraBusyIndicator {
                        anchors.centerIn: parent
                        width: 20
                        height: 20
                        running: view.viewState.sending
                    }
                }
            }
        }
    }
}
