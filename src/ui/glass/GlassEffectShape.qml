import QtQuick

// The regular glass, tinted, in a rounded rectangle (a circle when the radius
// is half the size): the tint, a soft light
// falling from the top edge and a bright rim. Only the glass variants create it.
Rectangle {
    id: glass
    property color tint: "transparent"
    property real cornerRadius: 0

    radius: cornerRadius
    color: tint
    antialiasing: true
    border.width: 1
    border.color: Qt.rgba(1, 1, 1, 0.45)

    Rectangle {
        anchors.fill: parent
        anchors.margins: 1
        radius: Math.max(0, glass.cornerRadius - 1)
        antialiasing: true
        gradient: Gradient {
            GradientStop { position: 0.0; color: Qt.rgba(1, 1, 1, 0.32) }
            GradientStop { position: 0.45; color: Qt.rgba(1, 1, 1, 0.06) }
            GradientStop { position: 1.0; color: Qt.rgba(1, 1, 1, 0.0) }
        }
    }
}
