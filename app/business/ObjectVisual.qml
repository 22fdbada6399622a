import QtQuick
import Kovra.Business
import Kovra.Core
import Kovra.Theme

// A square object card: cover, else logo, else the first letter of the name.
// With both a cover and a logo, the logo sits in a white box by the name.
// Given a service client, the card carries the object's follow toggle.
Rectangle {
    id: card
    required property var object
    property OrderApi api: null
    property string mediaBase
    // Full picture addresses; by default the base joined with the record's paths.
    property string coverSource: cover.length > 0 ? mediaBase + cover : ""
    property string logoSource: logo.length > 0 ? mediaBase + logo : ""
    signal tapped()
    property bool tappable: false

    readonly property string cover: object.cover_url || ""
    readonly property string logo: object.logo_url || ""
    readonly property bool available: object.available === true
    readonly property string kindLabel: ({ factory: "Завод", plant: "Фабрика", workshop: "Мастерская",
                                           shop: "Магазин", warehouse: "Склад", production: "Цех" })[object.kind] || ""

    color: "#0f1a1c"
    radius: 12
    clip: true
    // Keyboard: Tab reaches a tappable card, Enter or Space opens it.
    activeFocusOnTab: tappable
    border.width: activeFocus ? 1.5 : 0
    border.color: KovraTheme.accent
    Keys.onReturnPressed: if (tappable) tapped()
    Keys.onEnterPressed: if (tappable) tapped()
    Keys.onSpacePressed: if (tappable) tapped()
    Accessible.name: (object.name || "") + ", " + kindLabel + ", " + (available ? "доступен" : "недоступен")
    Accessible.role: tappable ? Accessible.Button : Accessible.StaticText

    Image {
        id: picture
        anchors.fill: parent
        anchors.margins: card.coverSource.length > 0 ? 0 : 16
        visible: status === Image.Ready
        source: card.coverSource.length > 0 ? card.coverSource : card.logoSource
        fillMode: card.coverSource.length > 0 ? Image.PreserveAspectCrop : Image.PreserveAspectFit
        asynchronous: true
    }
    Text {
        anchors.centerIn: parent
        visible: !picture.visible
        text: ProductCards.initial(card.object.name || "")
        font.family: KovraTheme.condensedFont
        font.pixelSize: 80
        color: KovraTheme.accent
    }
    Rectangle {
        width: parent.width
        height: Math.max(info.implicitHeight, logoBox.visible ? 62 : 0) + 24
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.rgba(0.03, 0.16, 0.17, 0.95) }
            GradientStop { position: 1; color: "transparent" }
        }
        Rectangle {
            id: logoBox
            x: 12
            y: 12
            width: 62
            height: 62
            radius: 10
            color: "white"
            visible: card.coverSource.length > 0 && card.logoSource.length > 0
            Image {
                anchors.fill: parent
                anchors.margins: 3
                source: logoBox.visible ? card.logoSource : ""
                fillMode: Image.PreserveAspectFit
                asynchronous: true
            }
        }
        Column {
            id: info
            x: logoBox.visible ? 84 : 12
            y: 12
            width: parent.width - x - 12
            Text {
                width: parent.width
                text: card.object.name || ""
                color: "white"
                font.pixelSize: 15
                font.bold: true
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            Text {
                text: card.kindLabel + " · " + (card.available ? "Доступен" : "Сейчас недоступен")
                color: "white"
                font.pixelSize: 12
            }
        }
    }
    TapHandler {
        enabled: card.tappable
        onTapped: card.tapped()
    }
    Loader {
        anchors.right: card.right
        anchors.bottom: card.bottom
        anchors.margins: 8
        active: card.api !== null
        sourceComponent: ObjectFollowToggle {
            api: card.api
            object: card.object
        }
    }
}
