import QtQuick
import QtQuick.Templates as T
import Kovra.Map
import Kovra.Performers
import Kovra.Theme

// One delivery job: its points and route on the map, then its details.
Rectangle {
    id: view
    required property CourierJobPage viewState
    readonly property CourierJobPage page: viewState
    color: KovraTheme.background
    focus: true
    Keys.onEscapePressed: page.close()

    Row {
        id: header
        x: 12
        y: 8
        height: 52
        spacing: 8
        KovraIconButton {
            anchors.verticalCenter: parent.verticalCenter
            glyph: "←"
            toolTip: "Назад"
            onClicked: view.page.close()
        }
        KovraHeading {
            anchors.verticalCenter: parent.verticalCenter
            text: view.page.title
            font.pixelSize: 21
        }
    }

    Flickable {
        anchors.top: header.bottom
        anchors.topMargin: 8
        anchors.bottom: parent.bottom
        width: parent.width
        contentHeight: panel.height + 48
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        T.ScrollBar.vertical: KovraScrollBar {}

        IndustrialSurface {
            id: panel
            width: Math.min(720, view.width - 48)
            height: column.implicitHeight + 2 * padding
            x: (view.width - width) / 2
            radius: 14
            padding: 22

            Column {
                id: column
                width: parent.width
                spacing: 10

                Loader {
                    active: view.page.routeMap !== null
                    visible: active
                    sourceComponent: CourierRouteMapView {
                        width: column.width
                        routeMap: view.page.routeMap
                    }
                }
                KovraText {
                    width: parent.width
                    visible: text.length > 0
                    text: view.page.performerLine
                    font.pixelSize: 16
                }
                KovraText { width: parent.width; text: view.page.pickupLine }
                KovraText { width: parent.width; text: view.page.dropoffLine }
                KovraText {
                    width: parent.width
                    visible: text.length > 0
                    text: view.page.description
                    muted: true
                }
                TextEdit {
                    width: parent.width
                    visible: text.length > 0
                    text: view.page.contactLine
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    font.family: KovraTheme.bodyFont
                    font.pixelSize: 14
                    color: KovraTheme.text
                    selectionColor: KovraTheme.selected
                    Accessible.name: text
                }
                KovraText {
                    width: parent.width
                    text: view.page.fixLine
                }
                KovraText {
                    width: parent.width
                    muted: true
                    font.pixelSize: 13
                    text: "Маршрут строится по карте дорог, без учёта пробок. GPS — последняя переданная точка, не фиктивное движение."
                }
                KovraText {
                    width: parent.width
                    visible: view.page.offered
                    muted: true
                    font.pixelSize: 13
                    text: "Предложения видны подходящим исполнителям в открытом приложении. Если рядом никого нет, заявка ожидает до 30 минут."
                }
                KovraText {
                    width: parent.width
                    visible: view.page.error.length > 0
                    text: view.page.error
                    color: KovraTheme.error
                }
                Row {
                    spacing: 10
                    KovraButton {
                        visible: view.page.nextLabel.length > 0
                        text: view.page.nextLabel
                        enabled: !view.page.busy
                        onClicked: view.page.next()
                    }
                    KovraButton {
                        visible: view.page.canCancel
                        text: "Отменить доставку"
                        primary: false
                        enabled: !view.page.busy
                        onClicked: view.page.cancelDelivery()
                    }
                }
            }
        }
    }
}
