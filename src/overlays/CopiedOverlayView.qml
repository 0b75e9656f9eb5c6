import QtQuick
import QtQuick.Templates as T
import Wispel.Glass

// The "Copied!" confirmation: a green checkmark, the headline and two lines
// on how to paste, on the translucent glass background, centred in the panel.
// The panel is 220 x 120 and grows (around the same centre) when the card
// needs more room in the desktop's fonts.
Item {
    id: root
    implicitWidth: Math.max(220, card.implicitWidth)
    implicitHeight: Math.max(120, card.implicitHeight)
    // What the panel draws on: without a compositing manager the panel is
    // cut to it.
    readonly property var cards: [card]

    T.Control {
        id: card
        objectName: "card"
        readonly property real cardRadius: 16
        anchors.centerIn: parent
        leftPadding: 24
        rightPadding: 24
        topPadding: 16
        bottomPadding: 16
        // Summed here rather than read from the column, whose size is only
        // known after its first layout pass: the panel is sized from this.
        implicitWidth: Math.max(check.implicitWidth, title.implicitWidth, pasteLine.implicitWidth,
                                settingsLine.implicitWidth) + leftPadding + rightPadding
        implicitHeight: check.implicitHeight + title.implicitHeight + pasteLine.implicitHeight
                        + settingsLine.implicitHeight + 3 * column.spacing + topPadding + bottomPadding

        background: GlassBackgroundModifier { cornerRadius: 16 }

        contentItem: Column {
            id: column
            spacing: 8
            CheckmarkSymbol {
                id: check
                anchors.horizontalCenter: parent.horizontalCenter
                size: 32
                color: GlassPalette.green
            }
            Text {
                id: title
                objectName: "title"
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Copied!"
                color: GlassPalette.primary
                font.pixelSize: 15
                font.weight: Font.DemiBold
            }
            Text {
                id: pasteLine
                objectName: "pasteLine"
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Press Ctrl+V to paste"
                color: GlassPalette.secondary
                font.pixelSize: 12
            }
            Text {
                id: settingsLine
                objectName: "settingsLine"
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Enable Auto-Paste in the tray menu to skip this step"
                color: GlassPalette.tertiary
                font.pixelSize: 11
            }
        }
    }
}
