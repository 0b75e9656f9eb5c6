import QtQuick
import Wispel.Glass

// Holds a group of glass pieces. From system version 26 the group sits in a
// glass-effect container (default spacing) so neighbouring glass shapes are
// drawn as one surface; before that the content stands alone. Either way the
// content keeps its own size and position.
Item {
    id: root
    default property alias content: holder.data
    readonly property bool isGlass: GlassStyle.usesGlass
    // The container's spacing between glass shapes, as the platform default.
    readonly property real spacing: isGlass ? 8 : 0

    implicitWidth: holder.childrenRect.x + holder.childrenRect.width
    implicitHeight: holder.childrenRect.y + holder.childrenRect.height

    Item {
        id: holder
        objectName: root.isGlass ? "glassContainer" : "plain"
        anchors.fill: parent
    }
}
