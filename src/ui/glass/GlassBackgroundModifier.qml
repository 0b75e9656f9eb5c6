import QtQuick
import Wispel.Glass

// The translucent background of a panel part, in a rounded rectangle of radius
// cornerRadius. Use it as a control's background (or fill a parent with it):
// from system version 26 it is glass tinted blue at 0.6 under a blue fill at
// 0.15; before that, the ultra-thin material alone.
Item {
    id: root
    property real cornerRadius: 0
    // Which variant is drawn; read again whenever the style's version changes.
    readonly property bool isGlass: GlassStyle.usesGlass

    Rectangle {
        objectName: "material"
        anchors.fill: parent
        visible: !root.isGlass
        radius: root.cornerRadius
        antialiasing: true
        color: GlassPalette.ultraThinMaterial
        border.width: 1
        border.color: GlassPalette.materialEdge
    }

    // The glass is created only when drawn, so older systems never touch it.
    Loader {
        objectName: "glass"
        anchors.fill: parent
        active: root.isGlass
        sourceComponent: Item {
            GlassEffectShape {
                anchors.fill: parent
                cornerRadius: root.cornerRadius
                tint: GlassPalette.withOpacity(GlassPalette.blue, 0.6)
            }
            Rectangle {
                anchors.fill: parent
                radius: root.cornerRadius
                antialiasing: true
                color: GlassPalette.withOpacity(GlassPalette.blue, 0.15)
            }
        }
    }
}
