import QtQuick
import Kovra.Business

// The workspace with the test's navigation stack drawn over it, the way the
// window draws the stack over its root.
Item {
    id: scene
    required property BusinessHome screen
    required property var stack

    BusinessHomeView {
        anchors.fill: parent
        screen: scene.screen
    }
    Repeater {
        model: scene.stack
        delegate: Loader {
            required property url viewSource
            required property QtObject viewState
            required property int index
            anchors.fill: parent
            z: index + 1
            Component.onCompleted: setSource(viewSource, { viewState: viewState })
        }
    }
}
