import QtQuick
import Kovra.Business
import Kovra.Theme

// "История": operations in the service's order; drafts can be confirmed by
// the roles their kind needs.
Column {
    id: tab
    required property BusinessHome screen
    spacing: 12

    KovraText {
        width: parent.width
        muted: true
        text: "Остатки меняет только подтверждённая операция. Повторное подтверждение не списывает товар второй раз."
    }
    KovraText {
        visible: tab.screen.historyCards.length === 0
        text: "Операций пока нет."
    }
    Repeater {
        model: tab.screen.historyCards
        delegate: GlassSurface {
            id: card
            required property var modelData
            width: tab.width
            height: body.implicitHeight + 28
            Column {
                id: body
                x: 16
                y: 14
                width: card.width - 32
                spacing: 4
                KovraText {
                    text: card.modelData.title
                    font.weight: Font.Bold
                }
                KovraText {
                    muted: true
                    text: card.modelData.time
                }
                Repeater {
                    model: card.modelData.lines
                    delegate: KovraText {
                        required property string modelData
                        width: body.width
                        wrapMode: Text.Wrap
                        text: modelData
                    }
                }
                KovraText {
                    visible: card.modelData.sum !== undefined
                    text: card.modelData.sum !== undefined ? card.modelData.sum : ""
                }
                KovraText {
                    visible: card.modelData.note.length > 0
                    width: body.width
                    wrapMode: Text.Wrap
                    muted: true
                    text: card.modelData.note
                }
                KovraButton {
                    visible: card.modelData.canConfirm
                    text: "Подтвердить операцию"
                    enabled: !tab.screen.busy
                    onClicked: tab.screen.confirmDraft(card.modelData.id)
                }
            }
        }
    }
}
