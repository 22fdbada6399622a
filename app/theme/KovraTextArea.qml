import QtQuick
import QtQuick.Templates as T
import Kovra.Theme

// A multi-line filled input limited to a number of visible lines.
FocusScope {
    id: root
    property alias text: area.text
    property string label
    property int lines: 3
    signal textEdited()

    implicitWidth: 320
    implicitHeight: 34 + lines * 20 + 10
    activeFocusOnTab: true
    Accessible.name: label

    IndustrialInputBorder {
        anchors.fill: parent
        radius: 12
        fill: KovraTheme.inputFill
        opacity: root.enabled ? 1 : 0.6
        outline: area.activeFocus ? KovraTheme.accent : KovraTheme.outline
        outlineWidth: area.activeFocus ? 1.5 : 0.8
    }
    Text {
        x: 14
        y: 8
        text: root.label
        font.family: KovraTheme.bodyFont
        font.pixelSize: 12
        color: area.activeFocus ? KovraTheme.accent : KovraTheme.muted
    }
    T.TextArea {
        id: area
        x: 14
        y: 26
        width: parent.width - 28
        height: parent.height - 34
        focus: true
        padding: 0
        wrapMode: TextEdit.Wrap
        font.family: KovraTheme.bodyFont
        font.pixelSize: 15
        color: KovraTheme.text
        selectionColor: KovraTheme.selected
        Accessible.name: root.label
        onTextChanged: if (activeFocus) root.textEdited()
    }
}
