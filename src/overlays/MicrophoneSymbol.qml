import QtQuick
import QtQuick.Shapes

// A filled microphone drawn as vectors, `size` tall (the height of the symbol
// at that font size), in `color`.
Item {
    id: symbol
    property real size: 100
    property color color: "black"

    implicitWidth: size * 0.64
    implicitHeight: size

    Shape {
        anchors.centerIn: parent
        width: 64
        height: 100
        scale: symbol.size / 100
        antialiasing: true

        // The capsule.
        ShapePath {
            strokeColor: "transparent"
            fillColor: symbol.color
            PathSvg { path: "M32 2 C42.5 2 50 10 50 20 L50 44 C50 54 42.5 62 32 62 C21.5 62 14 54 14 44 L14 20 C14 10 21.5 2 32 2 Z" }
        }
        // The stand, its stem and foot.
        ShapePath {
            strokeColor: symbol.color
            strokeWidth: 7
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin
            PathSvg { path: "M6 44 C6 60 17.5 73 32 73 C46.5 73 58 60 58 44 M32 73 L32 92 M19 94 L45 94" }
        }
    }
}
