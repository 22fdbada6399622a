import QtQuick
import Kovra.Core
import Kovra.Theme

// Stands in for the workspace until it is built: the signed-in state and the
// way out.
Item {
    id: home
    required property OrderApi api
    signal logoutRequested()

    Rectangle {
        anchors.fill: parent
        color: KovraTheme.background
    }
    Row {
        x: 20
        y: 14
        spacing: 12
        KovraBrand { size: 32 }
        KovraHeading { text: "Kovra"; font.pixelSize: 21; anchors.verticalCenter: parent.verticalCenter }
    }
    KovraButton {
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 14
        primary: false
        text: "Выйти"
        onClicked: home.logoutRequested()
    }
    Column {
        anchors.centerIn: parent
        spacing: 10
        KovraHeading { text: "Вы вошли в Kovra"; anchors.horizontalCenter: parent.horizontalCenter }
        KovraText { text: "Рабочее пространство появится здесь."; muted: true; anchors.horizontalCenter: parent.horizontalCenter }
    }
}
