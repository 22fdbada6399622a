import QtQuick
import QtQuick.Templates as T
import Kovra.Theme

T.ProgressBar {
    id: control
    implicitWidth: 240
    implicitHeight: 6
    Accessible.role: Accessible.ProgressBar

    background: Rectangle {
        radius: 3
        color: KovraTheme.raised
    }
    contentItem: Item {
        Rectangle {
            width: control.indeterminate ? parent.width * 0.3 : control.visualPosition * parent.width
            height: parent.height
            radius: 3
            color: KovraTheme.accent
            NumberAnimation on x {
                running: control.indeterminate && control.visible
                from: 0
                to: control.width * 0.7
                duration: 900
                loops: Animation.Infinite
            }
        }
    }
}
