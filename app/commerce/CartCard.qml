import QtQuick
import Kovra.Theme

// One cart as a card: heading, status, a row per line (with a quantity edit
// button where the cart may still change), the total and the actions its
// status and party allow. Every text and flag comes from the screen's state.
GlassSurface {
    id: card
    required property string heading
    required property string status
    required property string total
    required property var lines
    required property bool showsSend
    required property bool canSend
    required property string sendLabel
    required property bool showsReprice
    required property bool showsConfirm
    property bool busy: false

    signal editLine(string productId)
    signal send()
    signal reprice()
    signal confirm()

    height: body.implicitHeight + 28

    Column {
        id: body
        x: 16
        y: 14
        width: card.width - 32
        spacing: 6

        KovraText {
            width: parent.width
            text: card.heading
            font.weight: Font.Bold
            font.pixelSize: 16
        }
        KovraText {
            width: parent.width
            muted: true
            text: card.status
        }
        Repeater {
            model: card.lines
            delegate: Item {
                id: row
                required property var modelData
                width: body.width
                implicitHeight: Math.max(texts.implicitHeight, editButton.visible ? editButton.height : 0)
                Column {
                    id: texts
                    width: row.width - (editButton.visible ? editButton.width + 8 : 0)
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    KovraText {
                        width: parent.width
                        text: row.modelData.title
                    }
                    KovraText {
                        width: parent.width
                        visible: text.length > 0
                        muted: true
                        text: row.modelData.detail
                    }
                }
                KovraIconButton {
                    id: editButton
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    visible: row.modelData.editable
                    glyph: "✎"
                    toolTip: "Изменить количество"
                    enabled: !card.busy
                    onClicked: card.editLine(row.modelData.productId)
                }
            }
        }
        KovraText {
            width: parent.width
            text: card.total
            font.weight: Font.Bold
        }
        Flow {
            width: parent.width
            spacing: 8
            visible: card.showsSend || card.showsReprice || card.showsConfirm
            KovraButton {
                visible: card.showsConfirm
                text: "Подтвердить отгрузку"
                enabled: !card.busy
                onClicked: card.confirm()
            }
            KovraButton {
                visible: card.showsSend
                text: card.sendLabel
                enabled: !card.busy && card.canSend
                onClicked: card.send()
            }
            KovraTextButton {
                visible: card.showsReprice
                text: "Принять текущие цены"
                enabled: !card.busy
                onClicked: card.reprice()
            }
        }
    }
}
