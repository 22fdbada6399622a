import QtQuick
import Kovra.Business
import Kovra.Theme

// An object's logo in a small rounded box: the picture once it has loaded,
// otherwise (no logo, still loading, or failed) the object's first letter.
Rectangle {
    id: box
    property string source
    property string name
    implicitWidth: 28
    implicitHeight: 28
    radius: 7
    color: "#0f1a1c"
    clip: true

    Image {
        id: picture
        anchors.fill: parent
        anchors.margins: 2
        source: box.source
        fillMode: Image.PreserveAspectFit
        asynchronous: true
        sourceSize.width: 2 * box.width
        sourceSize.height: 2 * box.height
        visible: status === Image.Ready
    }
    Text {
        anchors.centerIn: parent
        visible: !picture.visible
        text: ProductCards.initial(box.name)
        font.family: KovraTheme.condensedFont
        font.pixelSize: box.height * 0.6
        color: KovraTheme.accent
    }
}
