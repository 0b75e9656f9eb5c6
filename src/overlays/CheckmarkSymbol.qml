import QtQuick
import QtQuick.Shapes

// A filled circle with a checkmark cut out, `size` across, in `color`.
Item {
    id: symbol
    property real size: 32
    property color color: "green"

    implicitWidth: size
    implicitHeight: size

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: symbol.color
        antialiasing: true
    }
    Shape {
        anchors.centerIn: parent
        width: 32
        height: 32
        scale: symbol.size / 32
        antialiasing: true
        ShapePath {
            strokeColor: "white"
            strokeWidth: 3.2
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin
            PathSvg { path: "M9.5 16.5 L14 21 L23 11.5" }
        }
    }
}
