import QtQuick
import Kovra.Theme

// Headings and titles in the condensed face.
Text {
    font.family: KovraTheme.condensedFont
    font.pixelSize: 23
    font.weight: Font.DemiBold
    color: KovraTheme.text
    wrapMode: Text.WordWrap
    Accessible.role: Accessible.Heading
    Accessible.name: text
}
