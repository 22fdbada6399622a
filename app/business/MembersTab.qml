import QtQuick
import Kovra.Business
import Kovra.Core
import Kovra.Theme

// "Сотрудники": the object's staff with their roles; the owner grants and
// revokes access. The service decides which revocations it accepts.
Column {
    id: tab
    required property BusinessHome screen
    spacing: 12

    KovraText {
        width: parent.width
        muted: true
        text: "Права действуют только внутри выбранного объекта. Закупочные цены видят владелец, управляющий и сотрудник склада."
    }
    KovraButton {
        visible: tab.screen.isOwner
        text: "+  Назначить сотрудника"
        Accessible.name: "Назначить сотрудника"
        enabled: !tab.screen.busy
        onClicked: tab.screen.assignMember()
    }
    Repeater {
        model: tab.screen.members
        delegate: GlassSurface {
            id: card
            required property string account
            required property string role_label
            width: tab.width
            height: 64
            Column {
                x: 16
                anchors.verticalCenter: parent.verticalCenter
                width: card.width - 90
                spacing: 2
                KovraText {
                    width: parent.width
                    text: card.account
                    font.weight: Font.DemiBold
                    elide: Text.ElideRight
                    wrapMode: Text.NoWrap
                }
                KovraText {
                    text: card.role_label
                    muted: true
                }
            }
            KovraIconButton {
                anchors.right: parent.right
                anchors.rightMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                glyph: "⊖"
                toolTip: "Отозвать доступ"
                enabled: !tab.screen.busy
                onClicked: tab.screen.revokeMember(card.account)
            }
        }
    }
}
