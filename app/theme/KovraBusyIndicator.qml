import QtQuick
import Kovra.Theme

// A gold spinner.
Item {
    id: root
    property bool running: true
    implicitWidth: 36
    implicitHeight: 36
    visible: running
    Accessible.role: Accessible.Indicator
    Accessible.name: "Загрузка"

    BusyArc {
        anchors.fill: parent
        smooth: true
        antialiasing: true
        RotationAnimator on rotation {
            running: root.running && root.visible
            from: 0
            to: 360
            duration: 900
            loops: Animation.Infinite
        }
    }
}
