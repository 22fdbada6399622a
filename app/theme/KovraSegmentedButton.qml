import QtQuick
import QtQuick.Templates as T
import Kovra.Theme

// Segments side by side; `segments` is a list of {text, value, enabled}.
Row {
    id: root
    property var segments: []
    property string value
    signal activated(string value)
    spacing: -1

    Repeater {
        model: root.segments
        delegate: T.Button {
            id: segment
            required property var modelData
            required property int index
            readonly property bool selected: modelData.value === root.value
            implicitWidth: Math.max(KovraTheme.controlHeight, label.implicitWidth + 32)
            implicitHeight: KovraTheme.controlHeight
            enabled: root.enabled && modelData.enabled !== false
            focusPolicy: Qt.StrongFocus
            checkable: false
            Accessible.name: modelData.text
            Accessible.checked: selected
            onClicked: root.activated(modelData.value)

            contentItem: Text {
                id: label
                text: segment.modelData.text
                font.family: KovraTheme.bodyFont
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: !segment.enabled ? KovraTheme.disabledText : segment.selected ? KovraTheme.accent : KovraTheme.muted
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            background: IndustrialShape {
                radius: 12
                fill: segment.selected ? KovraTheme.selected : KovraTheme.inputFill
                outline: segment.visualFocus ? KovraTheme.accent : KovraTheme.outline
                outlineWidth: segment.visualFocus ? 1.5 : 0.8
                overlay: segment.down ? Qt.rgba(0.8, 0.64, 0.36, 0.12) : "transparent"
                opacity: segment.enabled ? 1 : 0.55
            }
        }
    }
}
