import QtQuick
import QtQuick.Templates as T
import Qt5Compat.GraphicalEffects
import Wispel.Glass

// The live-text panel's content, drawn from a StreamingTextModel: the
// microphone badge, then "Listening..." or the live text, then the paste hint
// in clipboard mode. The stack hangs from the top of the panel so that the
// badge's centre stays 120 points below the top whatever the text does.
Item {
    id: root
    // The StreamingTextModel (confirmedText, unconfirmedText, isClipboardMode),
    // handed in when the panel creates the view.
    required property QtObject model

    readonly property string confirmedText: model ? model.confirmedText : ""
    readonly property string unconfirmedText: model ? model.unconfirmedText : ""
    readonly property bool isClipboardMode: model ? model.isClipboardMode : false
    // What is wrong, shown instead of "Listening..." (no model, no microphone).
    readonly property string notice: model && model.notice !== undefined ? model.notice : ""
    // A press while the previous dictation is still being transcribed.
    readonly property bool isTranscribing: model ? model.isTranscribing : false
    readonly property bool hasText: confirmedText !== "" || unconfirmedText !== ""
    // Shader effects (glows) only where the scene graph can run them.
    readonly property bool hasEffects: GraphicsInfo.api !== GraphicsInfo.Software

    // What the panel draws on: without a compositing manager the panel is
    // cut to these, each a rounded rectangle of its cardRadius.
    readonly property var cards: [badgeDisc, transcribing, liveText, listening, hint]

    readonly property int title2Size: 20
    readonly property int captionSize: 12

    width: 440
    height: 600

    Column {
        id: stack
        objectName: "stack"
        width: 440
        padding: 20
        spacing: 16

        // Microphone badge.
        Item {
            id: badge
            objectName: "badge"
            width: 200
            height: 200
            anchors.horizontalCenter: parent.horizontalCenter

            Item {
                id: badgeDisc
                readonly property real cardRadius: 90
                anchors.centerIn: parent
                width: 180
                height: 180
            }
            Rectangle {
                objectName: "materialCircle"
                anchors.centerIn: parent
                width: 180
                height: 180
                radius: 90
                visible: !GlassStyle.usesGlass
                antialiasing: true
                color: GlassPalette.ultraThinMaterial
                border.width: 1
                border.color: GlassPalette.materialEdge
            }
            Loader {
                objectName: "glassCircle"
                anchors.centerIn: parent
                width: 180
                height: 180
                active: GlassStyle.usesGlass
                sourceComponent: GlassEffectShape {
                    cornerRadius: 90
                    tint: GlassPalette.withOpacity(GlassPalette.blue, 0.85)
                }
            }

            Item {
                id: symbolHolder
                anchors.centerIn: parent
                width: mic.implicitWidth
                height: mic.implicitHeight

                Loader {
                    anchors.fill: parent
                    active: root.hasEffects
                    sourceComponent: Glow {
                        source: mic
                        radius: 10
                        samples: 21
                        spread: 0.1
                        color: GlassPalette.withOpacity(GlassPalette.blue, 0.5)
                    }
                }
                MicrophoneSymbol {
                    id: mic
                    objectName: "microphone"
                    anchors.fill: parent
                    size: 100
                    color: GlassPalette.blue
                }

                // The breathe: a slow pulse of the symbol while listening.
                SequentialAnimation {
                    objectName: "breathe"
                    running: GlassStyle.hasSymbolEffects && root.visible
                    loops: Animation.Infinite
                    onRunningChanged: if (!running) { symbolHolder.opacity = 1; symbolHolder.scale = 1 }
                    ParallelAnimation {
                        NumberAnimation { target: symbolHolder; property: "opacity"; to: 0.55; duration: 1100; easing.type: Easing.InOutSine }
                        NumberAnimation { target: symbolHolder; property: "scale"; to: 0.94; duration: 1100; easing.type: Easing.InOutSine }
                    }
                    ParallelAnimation {
                        NumberAnimation { target: symbolHolder; property: "opacity"; to: 1.0; duration: 1100; easing.type: Easing.InOutSine }
                        NumberAnimation { target: symbolHolder; property: "scale"; to: 1.0; duration: 1100; easing.type: Easing.InOutSine }
                    }
                }
            }
        }

        // The key was heard while the previous dictation is being transcribed:
        // said above that dictation's text; nothing is recorded.
        T.Control {
            id: transcribing
            objectName: "transcribing"
            readonly property real cardRadius: 12
            visible: root.isTranscribing
            anchors.horizontalCenter: parent.horizontalCenter
            leftPadding: 16
            rightPadding: 16
            topPadding: 12
            bottomPadding: 12
            implicitWidth: implicitContentWidth + leftPadding + rightPadding
            implicitHeight: implicitContentHeight + topPadding + bottomPadding
            background: OpaqueGlassBackgroundModifier { cornerRadius: 12 }
            contentItem: Text {
                text: "Transcribing..."
                color: GlassPalette.secondary
                font.pixelSize: root.title2Size
            }
        }

        // Live text: confirmed (glowing) above the provisional tail (faded).
        T.Control {
            id: liveText
            objectName: "liveText"
            readonly property real cardRadius: 12
            visible: root.hasText
            anchors.horizontalCenter: parent.horizontalCenter
            leftPadding: 16
            rightPadding: 16
            topPadding: 12
            bottomPadding: 12

            // As wide as the longest line needs, at most 360 with padding;
            // longer text wraps at that width and the box grows downwards.
            readonly property real maxTextWidth: 360 - leftPadding - rightPadding
            // What remains of the panel below the badge (and above the hint).
            readonly property real maxHeight: root.height - stack.topPadding - badge.height - stack.spacing
                                              - (transcribing.visible ? transcribing.height + stack.spacing : 0)
                                              - (hint.visible ? hint.height + stack.spacing : 0) - stack.bottomPadding
            width: Math.min(360, Math.ceil(Math.max(confirmedMetrics.advanceWidth, unconfirmedMetrics.advanceWidth)) + 1
                                 + leftPadding + rightPadding)
            // The texts' own heights (known as soon as a text changes), so the
            // box is sized in the same frame as the text it holds.
            readonly property real textHeight: (root.confirmedText !== "" ? confirmed.implicitHeight : 0)
                                               + (root.unconfirmedText !== "" ? unconfirmed.implicitHeight : 0)
                                               + (root.confirmedText !== "" && root.unconfirmedText !== "" ? texts.spacing : 0)
            height: Math.min(maxHeight, textHeight + topPadding + bottomPadding)

            background: OpaqueGlassBackgroundModifier { cornerRadius: 12 }

            // When the text outgrows the panel, its newest words stay in view.
            contentItem: Item {
                clip: liveText.textHeight > height
                Column {
                    id: texts
                    width: parent.width
                    y: Math.min(0, parent.height - liveText.textHeight)
                    spacing: 4

                    Item {
                        width: parent.width
                        height: confirmed.implicitHeight
                        visible: root.confirmedText !== ""
                        Loader {
                            anchors.fill: parent
                            active: root.hasEffects && parent.visible
                            sourceComponent: Item {
                                Glow { anchors.fill: parent; source: confirmed; radius: 6; samples: 13; color: GlassPalette.withOpacity(GlassPalette.blue, 0.5) }
                                Glow { anchors.fill: parent; source: confirmed; radius: 3; samples: 7; color: GlassPalette.withOpacity(GlassPalette.blue, 0.5) }
                            }
                        }
                        Text {
                            id: confirmed
                            objectName: "confirmedText"
                            width: parent.width
                            text: root.confirmedText
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            horizontalAlignment: Text.AlignLeft
                            color: GlassPalette.primary
                            font.pixelSize: root.title2Size
                        }
                    }
                    Text {
                        id: unconfirmed
                        objectName: "unconfirmedText"
                        width: parent.width
                        visible: root.unconfirmedText !== ""
                        text: root.unconfirmedText
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        horizontalAlignment: Text.AlignLeft
                        color: GlassPalette.secondary
                        opacity: 0.5
                        font.pixelSize: root.title2Size
                    }
                }
            }
            TextMetrics { id: confirmedMetrics; font.pixelSize: root.title2Size; text: root.confirmedText }
            TextMetrics { id: unconfirmedMetrics; font.pixelSize: root.title2Size; text: root.unconfirmedText }
        }

        T.Control {
            id: listening
            objectName: "listening"
            readonly property real cardRadius: 12
            visible: !root.hasText && !root.isTranscribing
            anchors.horizontalCenter: parent.horizontalCenter
            leftPadding: 16
            rightPadding: 16
            topPadding: 12
            bottomPadding: 12
            // A notice wraps at the width the live text has.
            implicitWidth: Math.min(360, implicitContentWidth + leftPadding + rightPadding)
            implicitHeight: implicitContentHeight + topPadding + bottomPadding
            background: OpaqueGlassBackgroundModifier { cornerRadius: 12 }
            contentItem: Text {
                objectName: "listeningText"
                text: root.notice !== "" ? root.notice : "Listening..."
                color: GlassPalette.secondary
                font.pixelSize: root.notice !== "" ? root.title2Size * 0.8 : root.title2Size
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
        }

        // Paste hint in clipboard mode.
        T.Control {
            id: hint
            objectName: "pasteHint"
            readonly property real cardRadius: 10
            visible: root.isClipboardMode
            anchors.horizontalCenter: parent.horizontalCenter
            leftPadding: 12
            rightPadding: 12
            topPadding: 6
            bottomPadding: 6
            implicitWidth: implicitContentWidth + leftPadding + rightPadding
            implicitHeight: implicitContentHeight + topPadding + bottomPadding
            background: GlassBackgroundModifier { cornerRadius: 10 }
            contentItem: Column {
                spacing: 2
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    horizontalAlignment: Text.AlignHCenter
                    text: "Ctrl+V to paste after recording"
                    color: GlassPalette.secondary
                    font.pixelSize: root.captionSize
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    horizontalAlignment: Text.AlignHCenter
                    text: "Enable Auto-Paste in Settings to skip this step"
                    color: GlassPalette.tertiary
                    font.pixelSize: root.captionSize
                }
            }
        }
    }
}
