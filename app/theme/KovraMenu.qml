import QtQuick
import QtQuick.Templates as T
import Kovra.Theme

T.Menu {
    id: control
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset, contentHeight + topPadding + bottomPadding)
    padding: 6
    margins: 0

    delegate: KovraMenuItem {}
    contentItem: ListView {
        implicitHeight: contentHeight
        model: control.contentModel
        interactive: Window.window ? contentHeight + control.topPadding + control.bottomPadding > Window.window.height : false
        clip: true
        currentIndex: control.currentIndex
    }
    background: IndustrialShape {
        implicitWidth: 220
        radius: 14
        fill: KovraTheme.raised
        outline: KovraTheme.outline
    }
}
