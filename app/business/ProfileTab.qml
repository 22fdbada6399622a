import QtQuick
import Kovra.Business
import Kovra.Theme

// "Профиль": the public profile for every member; the owner's names and the
// edit buttons for owners and managers.
Column {
    id: tab
    required property BusinessHome screen
    spacing: 12

    // A logo that fails to load takes no room.
    Image {
        visible: tab.screen.logoUrl.toString().length > 0 && status !== Image.Error
        source: tab.screen.logoUrl
        height: 88
        width: 176
        fillMode: Image.PreserveAspectFit
        horizontalAlignment: Image.AlignLeft
        asynchronous: true
    }
    KovraHeading {
        width: parent.width
        text: tab.screen.objectName
        font.pixelSize: 30
    }
    KovraText {
        text: tab.screen.profileSubtitle
        muted: true
    }
    Row {
        spacing: 8
        visible: tab.screen.canManageProfile
        KovraTextButton {
            objectName: "profile-publications"
            text: "▣  Публикации"
            Accessible.name: "Публикации"
            enabled: !tab.screen.busy
            onClicked: tab.screen.openPublications()
        }
        KovraTextButton {
            text: "✎  Профиль"
            Accessible.name: "Профиль"
            enabled: !tab.screen.busy
            onClicked: tab.screen.editObject()
        }
    }
    KovraChip {
        text: tab.screen.availabilityText
        checkable: false
        checked: true
        focusPolicy: Qt.NoFocus
    }
    Repeater {
        model: tab.screen.profileGroups
        delegate: GlassSurface {
            id: card
            required property var modelData
            width: tab.width
            height: lines.implicitHeight + 32
            Column {
                id: lines
                x: 16
                y: 16
                width: card.width - 32
                spacing: 8
                KovraText {
                    text: card.modelData.title
                    font.weight: Font.DemiBold
                    color: KovraTheme.accent
                }
                Repeater {
                    model: card.modelData.lines
                    delegate: KovraText {
                        required property var modelData
                        width: lines.width
                        text: modelData.label + ": " + modelData.value
                    }
                }
            }
        }
    }
}
