import QtQuick
import Kovra.Theme
import Kovra.Updates

// The gate around the whole client: the banner for a newer release on top
// (when the gate says so) and the child filling the rest.
Item {
    id: view
    required property UpdateGate gate
    default property alias content: body.data

    Rectangle {
        id: banner
        width: parent.width
        height: view.gate.bannerShown ? 44 : 0
        visible: view.gate.bannerShown
        color: KovraTheme.primaryContainer
        Accessible.role: Accessible.AlertMessage
        Accessible.name: view.gate.bannerText

        Row {
            anchors.verticalCenter: parent.verticalCenter
            x: 16
            spacing: 12
            KovraText {
                anchors.verticalCenter: parent.verticalCenter
                text: view.gate.bannerText
                font.pixelSize: 12
                color: KovraTheme.accent
            }
            KovraTextButton {
                anchors.verticalCenter: parent.verticalCenter
                text: "Подробнее"
                onClicked: view.gate.openDetails()
            }
        }
        KovraIconButton {
            anchors.right: parent.right
            anchors.rightMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            glyph: "✕"
            font.pixelSize: 18
            toolTip: "Позже"
            onClicked: view.gate.dismiss()
        }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 0.7
            color: KovraTheme.outline
        }
    }

    Item {
        id: body
        anchors.top: banner.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
    }
}
