import QtQuick
import Kovra.Theme

// Body text: muted labels set `muted`.
Text {
    property bool muted: false
    font.family: KovraTheme.bodyFont
    font.pixelSize: 14
    color: muted ? KovraTheme.muted : KovraTheme.text
    wrapMode: Text.WordWrap
}
