import QtQuick
import QtQuick.Templates as T
import Kovra.Theme

// A drop-down inside the input box, with its label above the value.
T.ComboBox {
    id: control
    property string label
    implicitWidth: 320
    implicitHeight: 58
    leftPadding: 14
    rightPadding: 36
    focusPolicy: Qt.StrongFocus
    Accessible.name: label

    delegate: T.ItemDelegate {
        id: option
        required property var modelData
        required property int index
        width: ListView.view ? ListView.view.width : implicitWidth
        implicitHeight: KovraTheme.controlHeight
        highlighted: control.highlightedIndex === index
        leftPadding: 12
        rightPadding: 12
        contentItem: Text {
            text: control.textRole ? option.modelData[control.textRole] : option.modelData
            font.family: KovraTheme.bodyFont
            font.pixelSize: 14
            color: KovraTheme.text
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            radius: 8
            color: option.highlighted ? Qt.rgba(0.8, 0.64, 0.36, 0.14) : "transparent"
        }
    }
    indicator: Text {
        x: control.width - width - 14
        y: (control.height - height) / 2
        text: "▾"
        color: control.enabled ? KovraTheme.accent : KovraTheme.disabledText
        font.pixelSize: 16
    }
    contentItem: Item {
        Text {
            y: 8
            width: parent.width
            text: control.label
            font.family: KovraTheme.bodyFont
            font.pixelSize: 12
            color: control.activeFocus ? KovraTheme.accent : KovraTheme.muted
            elide: Text.ElideRight
        }
        Text {
            y: 28
            width: parent.width
            text: control.displayText
            font.family: KovraTheme.bodyFont
            font.pixelSize: 15
            color: control.enabled ? KovraTheme.text : KovraTheme.disabledText
            elide: Text.ElideRight
        }
    }
    background: IndustrialInputBorder {
        radius: 12
        fill: KovraTheme.inputFill
        outline: control.activeFocus ? KovraTheme.accent : KovraTheme.outline
        outlineWidth: control.activeFocus ? 1.5 : 0.8
        opacity: control.enabled ? 1 : 0.6
    }
    popup: T.Popup {
        y: control.height + 4
        width: control.width
        implicitHeight: Math.min(contentItem.implicitHeight + 12, 320)
        padding: 6
        contentItem: ListView {
            clip: true
            implicitHeight: contentHeight
            model: control.delegateModel
            currentIndex: control.highlightedIndex
        }
        background: IndustrialShape {
            radius: 14
            fill: KovraTheme.raised
            outline: KovraTheme.outline
        }
    }
}
