import QtQuick
import Kovra.Business
import Kovra.Theme

// A square object card: cover, else logo, else the first letter of the name.
Rectangle {
    id: card
    required property var object
    property string mediaBase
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
    Accessible.name: (object.name || "") + ", " + kindLabel + ", " + (available ? "доступен" : "недоступен")
    Accessible.role: tappable ? Accessible.Button : Accessible.StaticText

    Image {
        id: picture
        anchors.fill: parent
        anchors.margins: card.cover.length > 0 ? 0 : 16
        visible: status === Image.Ready
        source: card.cover.length > 0 ? card.mediaBase + card.cover : card.logo.length > 0 ? card.mediaBase + card.logo : ""
        fillMode: card.cover.length > 0 ? Image.PreserveAspectCrop : Image.PreserveAspectFit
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
        height: info.implicitHeight + 24
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.rgba(0.03, 0.16, 0.17, 0.95) }
            GradientStop { position: 1; color: "transparent" }
        }
        Column {
            id: info
            x: 12
            y: 12
            width: parent.width - 24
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
}
