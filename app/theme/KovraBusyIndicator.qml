import QtQuick
import QtQuick.Shapes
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

    Shape {
        anchors.fill: parent
        layer.enabled: true
        layer.samples: 4
        RotationAnimator on rotation {
            running: root.running && root.visible
            from: 0
            to: 360
            duration: 900
            loops: Animation.Infinite
        }
        ShapePath {
            strokeColor: KovraTheme.accent
            strokeWidth: 3.5
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            PathAngleArc {
                centerX: root.width / 2
                centerY: root.height / 2
                radiusX: root.width / 2 - 3
                radiusY: root.height / 2 - 3
                startAngle: 0
                sweepAngle: 270
            }
        }
    }
}
