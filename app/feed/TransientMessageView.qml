import QtQuick
import Kovra.Feed
import Kovra.Theme

// A short message near the bottom of the window; it takes no input, so the
// screen below stays usable while it shows.
Item {
    id: view
    required property TransientMessage viewState

    KovraSnackBar {
        x: (view.width - width) / 2
        y: view.height - height - 84
        width: Math.min(implicitWidth, view.width - 24)
        text: view.viewState.text
    }
}
