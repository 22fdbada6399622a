import QtQuick
import Kovra.Commerce
import Kovra.Theme

// One row of the import preview as a card: what the file says, what it was
// matched to, the row's action and, on request, the fields old → new. Every
// text and flag comes from the page's state.
GlassSurface {
    id: card
    required property string key
    required property string title
    required property string codes
    required property string matchLine
    required property string autoPrice
    required property string quantityLine
    required property var actions
    required property int actionIndex
    required property string actionLabel
    required property bool updating
    required property bool expanded
    required property var fields
    required property var errors
    required property ImportPage page

    height: body.implicitHeight + 28

    Column {
        id: body
        x: 16
        y: 14
        width: card.width - 32
        spacing: 6

        KovraText {
            width: parent.width
            text: card.title
            font.weight: Font.Bold
            font.pixelSize: 16
        }
        KovraText {
            width: parent.width
            muted: true
            text: card.codes
        }
        KovraText {
            width: parent.width
            visible: text.length > 0
            text: card.matchLine
        }
        KovraText {
            width: parent.width
            visible: text.length > 0
            muted: true
            text: card.autoPrice
        }
        KovraText {
            width: parent.width
            visible: text.length > 0
            text: card.quantityLine
        }
        Flow {
            width: parent.width
            spacing: 8
            KovraComboBox {
                width: Math.min(420, body.width)
                label: "Действие со строкой"
                model: card.actions
                currentIndex: card.actionIndex
                displayText: card.actionLabel
                enabled: !card.page.busy
                onActivated: (index) => card.page.chooseAction(card.key, index)
            }
            KovraButton {
                primary: false
                text: "Исправить артикул / код в предпросмотре"
                enabled: !card.page.busy
                onClicked: card.page.identifiers(card.key)
            }
        }
        KovraTextButton {
            visible: card.fields.length > 0
            text: (card.expanded ? "▾  " : "▸  ") + "Поля: было / станет"
            Accessible.name: "Поля: было / станет"
            onClicked: card.page.toggleFields(card.key)
        }
        Column {
            width: parent.width
            visible: card.expanded
            spacing: 2
            leftPadding: 8
            Repeater {
                model: card.expanded ? card.fields : []
                delegate: Loader {
                    id: line
                    required property var modelData
                    width: body.width - 8
                    sourceComponent: card.updating ? tickLine : plainLine
                    Component {
                        id: tickLine
                        KovraCheckBox {
                            text: line.modelData.label
                            subtitle: line.modelData.subtitle
                            checked: line.modelData.checked
                            enabled: !card.page.busy
                            onClicked: card.page.tickField(card.key, line.modelData.key, checked)
                        }
                    }
                    Component {
                        id: plainLine
                        KovraText {
                            text: line.modelData.text
                        }
                    }
                }
            }
        }
        Repeater {
            model: card.errors
            delegate: KovraText {
                required property string modelData
                width: body.width
                color: KovraTheme.error
                text: modelData
            }
        }
    }
}
