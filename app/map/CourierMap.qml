import QtQuick

// The delivery map: streets, the job's points and the route line.
// points: [{lat, lon}, ...] in role order (pickup, dropoff, courier...);
// route: [[lat, lon], ...]; tapped(lat, lon) only while tapEnabled.
Item {
    id: map
    property var points: []
    property var route: []
    property bool tapEnabled: false
    signal tapped(real lat, real lon)

    implicitHeight: 260
    Rectangle { anchors.fill: parent; color: "#1d2b36" }
}
