import QtQuick
import Kovra.Map
import Kovra.Theme

// The delivery map with its road route: the map, the mode selector when the
// owner takes mode changes, and one line for the route's state.
Column {
    id: view
    required property CourierRouteMap routeMap
    // The pointer is over the map: a scrolling page around it lets the map
    // have drags and the wheel.
    readonly property bool mapHovered: mapHover.hovered
    spacing: 10

    CourierMap {
        width: view.width
        points: view.routeMap.points
        route: view.routeMap.route
        tapEnabled: view.routeMap.tapEnabled
        onTapped: (lat, lon) => view.routeMap.tap(lat, lon)
        HoverHandler { id: mapHover }
    }
    KovraSegmentedButton {
        visible: view.routeMap.showsModes
        enabled: view.routeMap.modesEnabled
        segments: view.routeMap.modes
        value: view.routeMap.mode
        onActivated: (value) => view.routeMap.chooseMode(value)
    }
    KovraText {
        width: view.width
        visible: view.routeMap.loading
        muted: true
        text: "Строим маршрут по дорогам…"
    }
    KovraText {
        width: view.width
        visible: text.length > 0
        text: view.routeMap.summary
    }
    KovraText {
        width: view.width
        visible: text.length > 0
        text: view.routeMap.error
        color: KovraTheme.error
    }
}
