import QtQuick
import QtQuick.Templates as T
import Kovra.Media
import Kovra.Theme

// "Фото товара". The page is a full-window layer of the overlay: it may be
// opened from the product form, a dialog, and must cover it. The back action
// (arrow, Escape) stays available while saving: leaving ends the wait and
// attaches nothing.
Item {
    id: view
    required property ProductPhotoEditor viewState
    readonly property ProductPhotoEditor editor: viewState

    T.Popup {
        id: page
        parent: T.Overlay.overlay
        x: 0
        y: 0
        width: parent ? parent.width : 1280
        height: parent ? parent.height : 800
        padding: 0
        modal: true
        visible: true
        closePolicy: T.Popup.CloseOnEscape
        onClosed: view.editor.cancel()
        T.Overlay.modal: Item {}
        background: Rectangle { color: KovraTheme.background }

        contentItem: Item {
            Row {
                id: bar
                x: 12
                y: 8
                height: 52
                spacing: 8
                KovraIconButton {
                    anchors.verticalCenter: parent.verticalCenter
                    glyph: "←"
                    toolTip: "Назад"
                    onClicked: view.editor.cancel()
                }
                KovraHeading {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Фото товара"
                    font.pixelSize: 21
                }
            }

            Flickable {
                id: scroller
                anchors.top: bar.bottom
                anchors.bottom: parent.bottom
                width: parent.width
                contentWidth: width
                contentHeight: column.implicitHeight + 32
                boundsBehavior: Flickable.StopAtBounds
                clip: true
                T.ScrollBar.vertical: KovraScrollBar {}

                Column {
                    id: column
                    width: Math.min(640, scroller.width - 32)
                    x: (scroller.width - width) / 2
                    y: 16
                    spacing: 14

                    KovraHeading {
                        width: parent.width
                        text: view.editor.productName
                        wrapMode: Text.Wrap
                    }

                    Rectangle {
                        id: square
                        width: Math.min(parent.width, 420)
                        height: width
                        radius: 12
                        clip: true
                        gradient: Gradient {
                            orientation: Gradient.Vertical
                            GradientStop { position: 0; color: "#1c2426" }
                            GradientStop { position: 1; color: "#0b0f10" }
                        }
                        KovraText {
                            anchors.centerIn: parent
                            visible: view.editor.removing
                            text: "Фото будет удалено"
                        }
                        PictureItem {
                            anchors.fill: parent
                            visible: !view.editor.removing && view.editor.hasNewPhoto
                            image: view.editor.newPhoto
                            Accessible.role: Accessible.Graphic
                            Accessible.name: "Новое фото: " + view.editor.productName
                        }
                        ProductImage {
                            anchors.fill: parent
                            visible: !view.editor.removing && !view.editor.hasNewPhoto
                            api: view.editor.api
                            product: view.editor.product
                        }
                    }

                    Flow {
                        width: parent.width
                        spacing: 8
                        KovraButton {
                            primary: false
                            text: "▣  Медиатека"
                            Accessible.name: "Медиатека"
                            enabled: !view.editor.saving
                            onClicked: view.editor.choose()
                        }
                        KovraButton {
                            visible: view.editor.canRemove
                            primary: false
                            text: "✕  Удалить фото"
                            Accessible.name: "Удалить фото"
                            enabled: !view.editor.saving
                            onClicked: view.editor.removePhoto()
                        }
                    }

                    KovraText {
                        width: parent.width
                        muted: true
                        wrapMode: Text.Wrap
                        font.pixelSize: 13
                        text: "Основное фото · JPEG / PNG / WebP до 12 МБ. Выберите кадр или впишите товар целиком. Изменение сохраняется отдельно от полей карточки."
                    }

                    Column {
                        width: parent.width
                        spacing: 6
                        visible: view.editor.saving
                        KovraProgressBar {
                            width: parent.width
                            indeterminate: true
                        }
                        KovraText {
                            width: parent.width
                            muted: true
                            text: view.editor.status
                        }
                    }

                    KovraText {
                        width: parent.width
                        visible: view.editor.error.length > 0
                        wrapMode: Text.Wrap
                        color: KovraTheme.error
                        text: view.editor.error
                    }

                    Row {
                        spacing: 10
                        KovraButton {
                            text: "Сохранить фото"
                            enabled: view.editor.canSave
                            onClicked: view.editor.save()
                        }
                        KovraButton {
                            primary: false
                            text: "Отмена"
                            enabled: !view.editor.saving
                            onClicked: view.editor.cancel()
                        }
                    }
                }
            }
        }
    }
}
