import QtQuick
import QtQuick.Templates as T
import Kovra.Map
import Kovra.Performers
import Kovra.Theme

// "Вызвать курьера": everything it shows and does comes from the form state.
Rectangle {
    id: view
    required property CourierCompose viewState
    readonly property CourierCompose form: viewState
    color: KovraTheme.background
    focus: true
    Keys.onEscapePressed: form.close()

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
            onClicked: view.form.close()
        }
        KovraHeading {
            anchors.verticalCenter: parent.verticalCenter
            text: "Вызвать курьера"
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
        // Dragging the map pans the map, not the page.
        interactive: !mapView.mapHovered
        T.ScrollBar.vertical: KovraScrollBar {}

        IndustrialSurface {
            id: panel
            width: Math.min(760, view.width - 48)
            height: column.implicitHeight + 2 * padding
            x: (view.width - width) / 2
            radius: 14
            padding: 22

            Column {
                id: column
                width: parent.width
                spacing: 12

                KovraText {
                    width: parent.width
                    muted: true
                    font.pixelSize: 13
                    text: "Адреса и инструкции увидит только принявший курьер. Оплата согласуется напрямую."
                }
                KovraSegmentedButton {
                    enabled: !view.form.sending
                    segments: [{ text: "Забрать", value: "0" }, { text: "Доставить", value: "1" }]
                    value: String(view.form.placing)
                    onActivated: (value) => view.form.placing = Number(value)
                }
                CourierRouteMapView {
                    id: mapView
                    width: parent.width
                    routeMap: view.form.routeMap
                }
                KovraText {
                    width: parent.width
                    text: view.form.pointsLine
                }
                KovraTextField {
                    width: parent.width
                    label: "Адрес забрать / ориентир"
                    text: view.form.pickupAddress
                    onTextEdited: view.form.pickupAddress = text
                }
                KovraComboBox {
                    width: parent.width
                    label: "Район забрать"
                    model: view.form.districts
                    currentIndex: view.form.pickupDistrictIndex
                    onActivated: (index) => view.form.pickupDistrictIndex = index
                }
                KovraTextField {
                    width: parent.width
                    label: "Адрес доставить / ориентир"
                    text: view.form.dropoffAddress
                    onTextEdited: view.form.dropoffAddress = text
                }
                KovraComboBox {
                    width: parent.width
                    label: "Район доставить"
                    model: view.form.districts
                    currentIndex: view.form.dropoffDistrictIndex
                    onActivated: (index) => view.form.dropoffDistrictIndex = index
                }
                KovraTextArea {
                    width: parent.width
                    label: "Что доставить / инструкции (приватно)"
                    lines: 3
                    text: view.form.instructions
                    onTextEdited: view.form.instructions = text
                }
                KovraText {
                    width: parent.width
                    visible: view.form.error.length > 0
                    text: view.form.error
                    color: KovraTheme.error
                }
                KovraButton {
                    text: view.form.submitText
                    enabled: !view.form.sending
                    onClicked: view.form.submit()
                }
            }
        }
    }
}
