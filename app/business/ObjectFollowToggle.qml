import QtQuick
import QtQuick.Templates as T
import Kovra.Business
import Kovra.Core
import Kovra.Theme

// The follow toggle of an object card on a dark plate, white over any
// picture; its state and request live in ObjectFollow.
MediaOverlay {
    id: root
    required property OrderApi api
    required property var object
    radius: 18
    inset: 6
    implicitWidth: button.implicitWidth
    implicitHeight: button.implicitHeight

    ObjectFollow {
        id: follow
        api: root.api
        object: root.object
    }

    T.Button {
        id: button
        enabled: !follow.busy
        implicitWidth: contentItem.implicitWidth + leftPadding + rightPadding
        implicitHeight: 48
        leftPadding: 14
        rightPadding: 14
        focusPolicy: Qt.StrongFocus
        Accessible.role: Accessible.Button
        Accessible.name: follow.toolTip
        Accessible.checkable: true
        Accessible.checked: follow.following
        onClicked: follow.toggle()

        contentItem: Row {
            spacing: 6
            opacity: button.enabled ? 1 : 0.55
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: follow.following ? "✓" : "+"
                color: "white"
                font.family: KovraTheme.bodyFont
                font.pixelSize: 18
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: follow.label
                color: "white"
                font.family: KovraTheme.bodyFont
                font.pixelSize: 12
                font.weight: Font.DemiBold
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                visible: text.length > 0
                text: follow.countText
                color: "white"
                opacity: 0.8
                font.family: KovraTheme.bodyFont
                font.pixelSize: 12
            }
        }
        background: Rectangle {
            radius: 18
            y: root.inset
            height: parent.height - 2 * root.inset
            color: button.down ? Qt.rgba(1, 1, 1, 0.14) : button.hovered ? Qt.rgba(1, 1, 1, 0.07) : "transparent"
            border.width: button.visualFocus ? 1.5 : 0
            border.color: "white"
        }

        KovraToolTip {
            visible: button.hovered && follow.message.length === 0
            text: follow.toolTip
        }
        KovraToolTip {
            delay: 0
            visible: follow.message.length > 0
            text: follow.message
        }
    }
}
