import QtQuick
import Kovra.Theme

Rectangle {
    implicitWidth: 100
    implicitHeight: 0.7
    color: KovraTheme.divider
}
