import QtQuick
import QtQuick.Templates as T
import Kovra.Theme

// One labelled slider of the frame. It reports every step while it is dragged
// and `settled` once the drag (or a key press) ends, so that the costly
// preview is rebuilt only then.
Column {
    id: root
    property alias label: caption.text
    property alias from: slider.from
    property alias to: slider.to
    property alias stepSize: slider.stepSize
    property real value
    signal moved(real value)
    signal settled()
    spacing: 2

    KovraText {
        id: caption
        muted: true
        opacity: root.enabled ? 1 : 0.6
    }
    T.Slider {
        id: slider
        objectName: "track"
        width: root.width
        implicitHeight: 28
        value: root.value
        focusPolicy: Qt.StrongFocus
        Accessible.name: caption.text
        onMoved: {
            root.moved(value)
            if (!pressed)
                root.settled()
        }
        onPressedChanged: if (!pressed) root.settled()

        background: Rectangle {
            x: slider.leftPadding
            y: slider.topPadding + slider.availableHeight / 2 - height / 2
            width: slider.availableWidth
            height: 4
            radius: 2
            color: KovraTheme.raised
            border.width: 0.8
            border.color: KovraTheme.outline
            opacity: slider.enabled ? 1 : 0.5
            Rectangle {
                width: slider.visualPosition * parent.width
                height: parent.height
                radius: 2
                color: KovraTheme.accent
            }
        }
        handle: Rectangle {
            x: slider.leftPadding + slider.visualPosition * (slider.availableWidth - width)
            y: slider.topPadding + slider.availableHeight / 2 - height / 2
            implicitWidth: 18
            implicitHeight: 18
            radius: 9
            color: slider.enabled ? KovraTheme.accent : KovraTheme.disabledText
            border.width: slider.visualFocus ? 2 : 0
            border.color: KovraTheme.text
        }
    }
}
