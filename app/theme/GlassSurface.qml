import QtQuick
import Kovra.Theme

// Cards and floating bars: the panel with no padding. The fill level is
// accepted but the panel draws the same whatever it is.
IndustrialSurface {
    property real fillOpacity: 1
    property real blur: 0
    padding: 0
}
