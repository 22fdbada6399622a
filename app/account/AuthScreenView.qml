import QtQuick

// Stands in for the sign-in screen until it is built; the root structure
// around it is final.
Item {
    id: screen

    Column {
        anchors.centerIn: parent
        spacing: 12

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Kovra"
            color: "#CCA35B"
            font.pixelSize: 48
            font.bold: true
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Вход в Kovra"
            color: "#EDEBE5"
            font.pixelSize: 18
        }
    }
}
