import QtQuick
import QtQuick.Templates as T
import Kovra.Commerce
import Kovra.Theme

// The publication preview and its confirmation. A tap outside never closes
// it; Escape is "Отмена" except while a request runs.
Item {
    id: view
    required property PublicationDialog viewState

KovraDialog {
    id: dialog
    readonly property PublicationDialog state: view.viewState
    parent: T.Overlay.overlay
    title: state.title
    // The pricing page opened from here lies over the dialog.
    visible: !state.covered
    focus: true
    closePolicy: state.submitting || state.covered ? T.Popup.NoAutoClose : T.Popup.CloseOnEscape
    onRejected: state.cancel()

    contentItem: Item {
        id: content
        implicitWidth: 500
        implicitHeight: Math.min(dialog.parent ? dialog.parent.height * 0.53 : 440, 440)

        Column {
            id: top
            width: parent.width
            spacing: 6
            KovraText {
                width: parent.width
                muted: true
                text: "Виден в поиске и витрине. Пост в ленте не создаётся."
            }
            KovraText {
                width: parent.width
                text: dialog.state.countLine
            }
            KovraText {
                width: parent.width
                visible: dialog.state.showsBlockedNote
                font.pixelSize: 13
                muted: true
                text: "Недоступные товары не изменятся и останутся выделенными. Для показа в каталоге нужна положительная продажная цена: задайте её вручную или через «Настройки цен»."
            }
        }

        ListView {
            id: list
            anchors.top: top.bottom
            anchors.topMargin: 8
            anchors.bottom: bottom.top
            anchors.bottomMargin: 6
            width: parent.width
            clip: true
            spacing: 2
            boundsBehavior: Flickable.StopAtBounds
            T.ScrollBar.vertical: KovraScrollBar {}
            model: dialog.state.rows
            delegate: Item {
                id: row
                required property string name
                required property string status
                required property bool eligible
                width: list.width
                height: Math.max(44, texts.implicitHeight + 10)
                Text {
                    id: mark
                    x: 4
                    anchors.verticalCenter: parent.verticalCenter
                    width: 24
                    text: row.eligible ? "✓" : "!"
                    font.pixelSize: 18
                    font.weight: Font.Bold
                    horizontalAlignment: Text.AlignHCenter
                    color: row.eligible ? KovraTheme.accent : KovraTheme.error
                    Accessible.name: row.eligible ? "Допустимо" : "Недоступно"
                }
                Column {
                    id: texts
                    anchors.left: mark.right
                    anchors.leftMargin: 10
                    anchors.right: parent.right
                    anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    KovraText {
                        width: parent.width
                        text: row.name
                        maximumLineCount: 2
                        elide: Text.ElideRight
                    }
                    KovraText {
                        width: parent.width
                        text: row.status
                        muted: true
                        font.pixelSize: 12
                        color: row.eligible ? KovraTheme.muted : KovraTheme.error
                    }
                }
            }
        }

        Column {
            id: bottom
            anchors.bottom: parent.bottom
            width: parent.width
            spacing: 6
            KovraText {
                width: parent.width
                visible: dialog.state.notice.length > 0
                color: KovraTheme.accent
                text: dialog.state.notice
            }
            KovraProgressBar {
                width: parent.width
                height: 3
                visible: dialog.state.submitting
                indeterminate: true
            }
            KovraText {
                width: parent.width
                visible: dialog.state.error.length > 0
                color: KovraTheme.error
                text: dialog.state.error
                Accessible.role: Accessible.AlertMessage
                Accessible.name: text
            }
        }
    }

    // Right-aligned and read from the left as "Отмена", pricing, refresh,
    // the main button; the main button stays at the right when they wrap.
    footer: Flow {
        spacing: 10
        layoutDirection: Qt.RightToLeft
        leftPadding: 22
        rightPadding: 22
        bottomPadding: 20
        topPadding: 8
        KovraButton {
            text: dialog.state.confirmLabel
            enabled: dialog.state.canConfirm
            onClicked: dialog.state.confirm()
        }
        KovraButton {
            primary: false
            visible: dialog.state.showsRefresh
            text: "Обновить предпросмотр"
            enabled: !dialog.state.submitting
            onClicked: dialog.state.refresh()
        }
        KovraButton {
            primary: false
            visible: dialog.state.canPrice
            text: "⊞  Рассчитать цены выбранным"
            Accessible.name: "Рассчитать цены выбранным"
            enabled: !dialog.state.submitting
            onClicked: dialog.state.priceMissing()
        }
        KovraTextButton {
            text: "Отмена"
            enabled: !dialog.state.submitting
            onClicked: dialog.state.cancel()
        }
    }
}
}
