import QtQuick
import QtQuick.Templates as T
import Kovra.Theme

// A dense filled input: label inside the box, hint line and error under it.
FocusScope {
    id: root
    property alias text: input.text
    property string label
    property string hint
    property string errorText
    property bool password: false
    property int maximumLength: 32767
    property int inputMethodHints: Qt.ImhNone
    property alias validator: input.validator
    readonly property alias field: input
    signal accepted()
    signal textEdited()

    implicitWidth: 320
    implicitHeight: box.height + (helper.visible ? helper.height + 4 : 0)
    activeFocusOnTab: true
    Accessible.name: label

    IndustrialInputBorder {
        id: box
        width: parent.width
        height: 58
        radius: 12
        fill: KovraTheme.inputFill
        opacity: root.enabled ? 1 : 0.6
        outline: root.errorText.length > 0 ? KovraTheme.error : input.activeFocus ? KovraTheme.accent : KovraTheme.outline
        outlineWidth: root.errorText.length > 0 ? (input.activeFocus ? 1.5 : 1.0) : input.activeFocus ? 1.5 : 0.8

        Text {
            id: caption
            x: 14
            y: 8
            width: parent.width - 28
            text: root.label
            font.family: KovraTheme.bodyFont
            font.pixelSize: 12
            color: root.errorText.length > 0 ? KovraTheme.error : input.activeFocus ? KovraTheme.accent : KovraTheme.muted
            elide: Text.ElideRight
        }

        T.TextField {
            id: input
            x: 14
            y: 26
            width: parent.width - 28
            height: 24
            focus: true
            padding: 0
            font.family: KovraTheme.bodyFont
            font.pixelSize: 15
            color: KovraTheme.text
            selectionColor: KovraTheme.selected
            selectedTextColor: KovraTheme.text
            placeholderTextColor: KovraTheme.hint
            verticalAlignment: TextInput.AlignVCenter
            echoMode: root.password ? TextInput.Password : TextInput.Normal
            passwordCharacter: "•"
            maximumLength: root.maximumLength
            inputMethodHints: root.inputMethodHints | (root.password ? Qt.ImhSensitiveData | Qt.ImhNoPredictiveText : Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText)
            Accessible.name: root.label
            onAccepted: root.accepted()
            onTextEdited: root.textEdited()
        }

        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.LeftButton
            cursorShape: Qt.IBeamCursor
            onPressed: (mouse) => { input.forceActiveFocus(); mouse.accepted = false }
        }
    }

    Text {
        id: helper
        anchors.top: box.bottom
        anchors.topMargin: 4
        x: 14
        width: parent.width - 28
        visible: text.length > 0
        text: root.errorText.length > 0 ? root.errorText : root.hint
        font.family: KovraTheme.bodyFont
        font.pixelSize: 12
        color: root.errorText.length > 0 ? KovraTheme.error : KovraTheme.hint
        wrapMode: Text.WordWrap
    }
}
