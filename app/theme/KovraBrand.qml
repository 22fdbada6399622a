import QtQuick

// The logo as a square of the given size.
Image {
    property int size: 112
    width: size
    height: size
    sourceSize: Qt.size(size * 2, size * 2)
    source: "qrc:/Kovra/Theme/assets/branding/kovra-logo.png"
    fillMode: Image.PreserveAspectFit
    smooth: true
    mipmap: true
    Accessible.role: Accessible.Graphic
    Accessible.name: "Kovra"
}
