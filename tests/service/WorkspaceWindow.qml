import QtQuick
import Kovra
import Kovra.Business

// The workspace with the window's navigation host above it, as the root shows them.
Item {
    id: window
    required property BusinessHome home
    BusinessHomeView {
        anchors.fill: parent
        screen: window.home
    }
    NavigationHost {
        anchors.fill: parent
    }
}
