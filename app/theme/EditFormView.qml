import QtQuick
import QtQuick.Templates as T
import Kovra.Core
import Kovra.Theme

// The generic edit dialog; the form (view-state) holds texts, choices and
// the save rules. A click outside does not close it.
Item {
    id: view
    required property EditForm viewState

KovraDialog {
    id: dialog
    readonly property EditForm viewState: view.viewState
    parent: T.Overlay.overlay
    title: viewState.title
    width: 500 + leftPadding + rightPadding
    closePolicy: T.Popup.CloseOnEscape
    visible: true

    onRejected: viewState.cancel()

    contentItem: Flickable {
        id: scroller
        implicitHeight: Math.min(column.implicitHeight, (dialog.parent ? dialog.parent.height : 800) - 220)
        contentWidth: width
        contentHeight: column.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        T.ScrollBar.vertical: KovraScrollBar {}

        Column {
            id: column
            width: scroller.width
            spacing: 12

            Loader {
                width: parent.width
                active: dialog.viewState.leading.toString().length > 0
                source: dialog.viewState.leading
            }
            KovraText {
                width: parent.width
                visible: !dialog.viewState.asideIsAction && dialog.viewState.asideText.length > 0
                wrapMode: Text.Wrap
                muted: true
                text: dialog.viewState.asideText
            }
            KovraTextButton {
                visible: dialog.viewState.asideIsAction
                text: "▣  " + dialog.viewState.asideText
                Accessible.name: dialog.viewState.asideText
                enabled: !dialog.viewState.busy
                onClicked: dialog.viewState.runAside()
            }
            Repeater {
                model: dialog.viewState.fields
                delegate: Loader {
                    id: fieldLoader
                    required property var modelData
                    required property int index
                    width: column.width
                    sourceComponent: modelData.lines > 1 ? multiLine : singleLine
                    Component {
                        id: singleLine
                        KovraTextField {
                            label: fieldLoader.modelData.label
                            text: dialog.viewState.text(fieldLoader.index)
                            enabled: !dialog.viewState.busy
                            focus: fieldLoader.index === 0
                            onTextEdited: dialog.viewState.setText(fieldLoader.index, text)
                            onAccepted: dialog.viewState.save()
                        }
                    }
                    Component {
                        id: multiLine
                        KovraTextArea {
                            label: fieldLoader.modelData.label
                            lines: fieldLoader.modelData.lines
                            text: dialog.viewState.text(fieldLoader.index)
                            enabled: !dialog.viewState.busy
                            onTextEdited: dialog.viewState.setText(fieldLoader.index, text)
                        }
                    }
                }
            }
            Repeater {
                model: dialog.viewState.choices
                delegate: KovraComboBox {
                    required property var modelData
                    required property int index
                    width: column.width
                    label: modelData.label
                    model: modelData.options
                    currentIndex: modelData.selected
                    enabled: !dialog.viewState.busy
                    onActivated: (option) => dialog.viewState.select(index, option)
                }
            }
            KovraText {
                width: parent.width
                visible: dialog.viewState.error.length > 0
                text: dialog.viewState.error
                color: KovraTheme.error
            }
        }
    }

    footer: Row {
        spacing: 10
        layoutDirection: Qt.RightToLeft
        leftPadding: 22
        rightPadding: 22
        bottomPadding: 20
        topPadding: 8
        KovraButton {
            text: dialog.viewState.saveLabel
            enabled: !dialog.viewState.busy
            onClicked: dialog.viewState.save()
        }
        KovraButton {
            text: "Отмена"
            primary: false
            enabled: !dialog.viewState.busy
            onClicked: dialog.viewState.cancel()
        }
    }
}
}
