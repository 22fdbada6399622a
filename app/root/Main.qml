import QtQuick
import QtQuick.Window
import Kovra.Account
import Kovra.Business
import Kovra.Core
import Kovra.Theme
import Kovra.Updates

// KovraApp: the stateless root. Its home is the update gate around the
// sign-in screen; both live as long as the window. Pages, dialogs and sheets
// that screens open come from the one navigation stack and lie above it.
Window {
    id: root
    title: "Kovra"
    width: 1280
    height: 800
    color: KovraTheme.background

    AuthScreen {
        id: authScreen
    }

    UpdateGate {
        id: updateGate
    }

    UpdateGateView {
        anchors.fill: parent
        gate: updateGate

        AuthScreenView {
            anchors.fill: parent
            screen: authScreen
            // The workspace lives while the session does.
            workspace: Component {
                BusinessHomeView {
                    screen: BusinessHome {}
                }
            }
        }
    }

    NavigationHost {
        anchors.fill: parent
    }
}
