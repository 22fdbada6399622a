import QtQuick
import Kovra.Core

// Shows the navigation stack in order: each entry's view with its state.
Item {
    id: host

    Repeater {
        model: Navigation
        delegate: Loader {
            required property url viewSource
            required property QtObject viewState
            required property int index
            anchors.fill: parent
            z: index
            Component.onCompleted: setSource(viewSource, { viewState: viewState })
        }
    }
}
