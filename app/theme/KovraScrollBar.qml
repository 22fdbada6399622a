import QtQuick
import QtQuick.Templates as T
import Kovra.Theme

T.ScrollBar {
    id: control
    implicitWidth: 10
    implicitHeight: 10
    padding: 2
    visible: control.size < 1.0
    minimumSize: 0.1

    contentItem: Rectangle {
        implicitWidth: 6
        implicitHeight: 6
        radius: 3
        color: control.pressed ? KovraTheme.accent : KovraTheme.outline
        opacity: control.active ? 1.0 : 0.5
    }
}
