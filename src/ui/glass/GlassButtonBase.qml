import QtQuick
import Wispel.Glass
import QtQuick.Templates as T

// A push button drawn in one of four styles: glass or prominent glass from
// system version 26, bordered or bordered prominent before.
T.Button {
    id: control
    property bool prominent: false
    // A button that deletes or discards: its label is red.
    property bool destructive: false
    readonly property bool isGlass: GlassStyle.usesGlass

    readonly property color labelColor: prominent ? "white" : destructive ? GlassPalette.red : GlassPalette.primary

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    leftPadding: isGlass ? 14 : 10
    rightPadding: isGlass ? 14 : 10
    topPadding: 4
    bottomPadding: 4
    opacity: enabled ? 1.0 : 0.45

    contentItem: Text {
        text: control.text
        font: control.font
        color: control.labelColor
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Item {
        implicitWidth: 64
        implicitHeight: 24

        // Bordered styles.
        Rectangle {
            objectName: "bordered"
            anchors.fill: parent
            visible: !control.isGlass
            radius: 5
            antialiasing: true
            color: control.prominent
                   ? (control.down ? Qt.darker(GlassPalette.blue, 1.2) : GlassPalette.blue)
                   : (control.down ? Qt.darker(GlassPalette.system.button, 1.12) : GlassPalette.system.button)
            border.width: control.prominent ? 0 : 1
            border.color: GlassPalette.materialEdge
        }

        // Glass styles, created only when drawn.
        Loader {
            objectName: "glass"
            anchors.fill: parent
            active: control.isGlass
            sourceComponent: GlassEffectShape {
                cornerRadius: height / 2
                tint: control.prominent
                      ? GlassPalette.withOpacity(GlassPalette.blue, control.down ? 0.95 : 0.8)
                      : GlassPalette.withOpacity(GlassPalette.system.window, control.down ? 0.55 : 0.35)
            }
        }

        // Keyboard focus ring.
        Rectangle {
            anchors.fill: parent
            anchors.margins: -3
            visible: control.visualFocus
            radius: control.isGlass ? height / 2 : 7
            color: "transparent"
            border.width: 2
            border.color: GlassPalette.withOpacity(GlassPalette.blue, 0.6)
        }
    }
}
