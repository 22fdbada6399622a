import QtQuick
import Kovra.Business
import Kovra.Theme

// "Категории": one card per category in the service's order, with where it
// sits in the tree.
Column {
    id: tab
    required property BusinessHome screen
    spacing: 12

    KovraButton {
        visible: tab.screen.canEdit
        text: "+  Новая категория"
        Accessible.name: "Новая категория"
        enabled: !tab.screen.busy
        onClicked: tab.screen.newCategory()
    }
    KovraText {
        visible: tab.screen.categoryCards.length === 0
        muted: true
        text: "Добавьте категории и подкатегории."
    }
    Repeater {
        model: tab.screen.categoryCards
        delegate: GlassSurface {
            id: card
            required property var modelData
            width: tab.width
            height: 64
            Column {
                x: 16
                anchors.verticalCenter: parent.verticalCenter
                width: card.width - 90
                spacing: 2
                KovraText {
                    width: parent.width
                    text: card.modelData.title
                    font.weight: Font.DemiBold
                    elide: Text.ElideRight
                }
                KovraText {
                    width: parent.width
                    muted: true
                    text: card.modelData.subtitle
                    elide: Text.ElideRight
                }
            }
            KovraIconButton {
                visible: tab.screen.canEdit
                anchors.right: parent.right
                anchors.rightMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                glyph: "✎"
                toolTip: "Изменить категорию"
                enabled: !tab.screen.busy
                onClicked: tab.screen.editCategory(card.modelData.record)
            }
        }
    }
}
