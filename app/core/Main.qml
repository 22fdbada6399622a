import QtQuick
import QtQuick.Window
import Kovra.Updates
import Kovra.Account

// KovraApp: the stateless root. Its home is the update gate around the
// sign-in screen; both live as long as the window.
Window {
    id: root
    title: "Kovra"
    width: 1280
    height: 800
    color: "#080B0D"

    UpdateGateView {
        anchors.fill: parent

        AuthScreenView {
            anchors.fill: parent
        }
    }
}
