import QtQuick
import QtQuick.Templates as T
import Kovra.Theme

// The five destinations of the workspace; each label is its tooltip and its
// accessible name, the current one marked selected.
Row {
    id: bar
    property int current: 0
    signal selected(int position)

    readonly property var destinations: [
        { label: "Лента", glyph: "☰" },
        { label: "Мои объекты", glyph: "⌂" },
        { label: "Найти", glyph: "⌕" },
        { label: "Корзины", glyph: "⊞" },
        { label: "Заявка с ИИ", glyph: "✦" }
    ]

    leftPadding: 4
    rightPadding: 4

    Repeater {
        model: bar.destinations
        delegate: T.Button {
            id: destination
            required property var modelData
            required property int index
            readonly property bool isCurrent: bar.current === index
            width: (bar.width - bar.leftPadding - bar.rightPadding) / 5
            height: 48
            focusPolicy: Qt.StrongFocus
            Accessible.name: modelData.label
            Accessible.role: Accessible.PageTab
            Accessible.selected: isCurrent
            onClicked: bar.selected(index)

            KovraToolTip {
                visible: destination.hovered || destination.visualFocus
                text: destination.modelData.label
            }
            contentItem: Item {}
            background: Rectangle {
                anchors.centerIn: parent
                width: 40
                height: 32
                radius: 10
                color: destination.isCurrent ? KovraTheme.primaryContainer : "transparent"
                border.width: destination.visualFocus ? 1.5 : 0
                border.color: KovraTheme.accent
                Behavior on color { ColorAnimation { duration: 120 } }
                Text {
                    anchors.centerIn: parent
                    text: destination.modelData.glyph
                    font.pixelSize: 22
                    color: destination.isCurrent ? KovraTheme.accent : KovraTheme.muted
                }
            }
        }
    }
}
