import QtQuick
import Kovra.Theme

// A section or tab whose content lands later: its title and nothing else.
Item {
    id: root
    property string title
    property real topPadding: 60
    KovraHeading {
        x: Math.max(12, (root.width - 1100) / 2)
        y: root.topPadding + 8
        text: root.title
    }
}
