import QtQuick
import Kovra
import Kovra.Theme

// The window's navigation host alone: the pages of the delivery service as
// the root shows them.
Rectangle {
    color: KovraTheme.background
    NavigationHost {
        anchors.fill: parent
    }
}
