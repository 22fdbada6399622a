import QtQuick
import Kovra.Media
import Kovra.Theme

// A product's main photo: an inventory icon without a photo, a small thin
// spinner while it is read, a broken-picture icon when it cannot be read, and
// the picture itself, named for screen readers after the product.
ProductImageItem {
    id: image
    Accessible.role: Accessible.Graphic
    Accessible.name: image.status === ProductImageItem.Failed ? "Фото недоступно" : image.accessibleName

    Text {
        anchors.centerIn: parent
        visible: image.status === ProductImageItem.NoPhoto
        text: "▦"
        font.pixelSize: 26
        color: KovraTheme.muted
    }
    BusyArc {
        anchors.centerIn: parent
        width: 22
        height: 22
        lineWidth: 2
        visible: image.status === ProductImageItem.Loading
        RotationAnimator on rotation {
            running: image.status === ProductImageItem.Loading && image.visible
            from: 0
            to: 360
            duration: 900
            loops: Animation.Infinite
        }
    }
    Item {
        anchors.centerIn: parent
        width: 44
        height: 44
        visible: image.status === ProductImageItem.Failed
        Text {
            anchors.centerIn: parent
            text: "⊘"
            font.pixelSize: 26
            color: KovraTheme.muted
        }
        HoverHandler { id: brokenHover }
        KovraToolTip {
            visible: brokenHover.hovered
            text: "Фото недоступно"
        }
    }
}
