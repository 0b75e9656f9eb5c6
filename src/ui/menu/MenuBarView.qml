import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wispel.Glass

// The tray menu's content. Every value comes from `model` (MenuBarModel) and
// every action is one call on it.
Pane {
    id: root
    required property QtObject model

    padding: 12
    contentWidth: 280

    readonly property real captionSize: Qt.application.font.pointSize * 0.85
    readonly property real caption2Size: Qt.application.font.pointSize * 0.75

    component Divider: Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: GlassPalette.materialEdge
    }

    component SymbolLabel: RowLayout {
        property string symbolName
        property color symbolColor
        property alias text: label.text
        spacing: 4
        Image {
            objectName: "symbol"
            source: Symbols.source(parent.symbolName, parent.symbolColor)
            cache: false
            sourceSize: Qt.size(Math.round(label.font.pointSize * 1.5), Math.round(label.font.pointSize * 1.5))
        }
        Label {
            id: label
            font.pointSize: root.captionSize
            color: GlassPalette.primary
        }
    }

    // A glass button with a symbol before its title.
    component SymbolButton: GlassButtonModifier {
        id: button
        property string symbolName
        contentItem: RowLayout {
            spacing: 4
            Image {
                visible: button.symbolName !== ""
                source: Symbols.source(button.symbolName, button.labelColor)
                cache: false
                sourceSize: Qt.size(Math.round(button.font.pointSize * 1.4), Math.round(button.font.pointSize * 1.4))
                Layout.alignment: Qt.AlignVCenter
            }
            Text {
                visible: button.text !== ""
                text: button.text
                font: button.font
                color: button.labelColor
                Layout.alignment: Qt.AlignVCenter
            }
        }
    }

    OptionalGlassContainer {
        width: parent.width

        ColumnLayout {
            width: 280
            spacing: 8

            // Status line
            RowLayout {
                objectName: "statusRow"
                spacing: 6
                BusyIndicator {
                    objectName: "spinner"
                    visible: root.model.showsSpinner
                    running: visible
                    Layout.preferredWidth: 18
                    Layout.preferredHeight: 18
                }
                Image {
                    id: statusSymbol
                    objectName: "statusSymbol"
                    visible: !root.model.showsSpinner
                    source: Symbols.source(root.model.statusSymbol, root.model.statusColor)
                    cache: false
                    sourceSize: Qt.size(18, 18)
                    SequentialAnimation on opacity {
                        running: root.model.statusEffect === "pulse"
                        loops: Animation.Infinite
                        onStopped: statusSymbol.opacity = 1
                        NumberAnimation { to: 0.35; duration: 600; easing.type: Easing.InOutQuad }
                        NumberAnimation { to: 1; duration: 600; easing.type: Easing.InOutQuad }
                    }
                    SequentialAnimation on scale {
                        running: root.model.statusEffect === "variableColor"
                        loops: Animation.Infinite
                        onStopped: statusSymbol.scale = 1
                        NumberAnimation { to: 0.85; duration: 450 }
                        NumberAnimation { to: 1; duration: 450 }
                    }
                }
                Label {
                    objectName: "statusText"
                    text: root.model.statusText
                    color: GlassPalette.primary
                    font.bold: true
                    font.pointSize: Qt.application.font.pointSize * 1.05
                    Layout.fillWidth: true
                    elide: Text.ElideRight
                }
            }

            // A failed model load: why, and a way to try again.
            Label {
                objectName: "modelProblem"
                visible: text !== ""
                text: root.model.modelProblem
                color: GlassPalette.red
                font.pointSize: root.captionSize
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            Label {
                objectName: "modelInUse"
                visible: text !== ""
                text: root.model.modelInUse
                color: GlassPalette.secondary
                font.pointSize: root.captionSize
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            SymbolButton {
                objectName: "retryModelButton"
                visible: root.model.canRetryModel
                text: "Retry"
                symbolName: "arrow.clockwise"
                font.pointSize: root.captionSize
                onClicked: root.model.retryModel()
            }

            Divider {}

            Label {
                objectName: "hint"
                text: root.model.hintText
                font.pointSize: root.captionSize
                color: GlassPalette.secondary
            }

            ColumnLayout {
                objectName: "lastTranscriptionBlock"
                visible: root.model.hasLastTranscription
                spacing: 2
                Layout.fillWidth: true
                Label {
                    text: "Last Transcription"
                    font.pointSize: root.caption2Size
                    color: GlassPalette.tertiary
                }
                Label {
                    objectName: "lastTranscription"
                    text: root.model.lastTranscription
                    color: GlassPalette.primary
                    font.pointSize: root.captionSize
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
            }

            Divider {}

            RowLayout {
                objectName: "permissionRow"
                spacing: 12
                SymbolLabel {
                    objectName: "micStatus"
                    text: "Mic"
                    symbolName: root.model.microphoneSymbol
                    symbolColor: root.model.microphoneColor
                }
                SymbolLabel {
                    objectName: "accessibilityStatus"
                    text: root.model.accessibilityLabel
                    symbolName: root.model.accessibilitySymbol
                    symbolColor: root.model.accessibilityColor
                }
            }

            RowLayout {
                objectName: "permissionButtons"
                SymbolButton {
                    objectName: "microphoneButton"
                    text: "Microphone"
                    font.pointSize: root.captionSize
                    onClicked: root.model.requestMicrophone()
                }
                SymbolButton {
                    objectName: "autoPasteButton"
                    text: root.model.accessibilityButtonText
                    font.pointSize: root.captionSize
                    onClicked: root.model.enableAutoPaste()
                }
                SymbolButton {
                    objectName: "refreshButton"
                    symbolName: "arrow.clockwise"
                    // The symbol alone does not say what is refreshed.
                    readonly property string toolTipText: "Check microphone and auto-paste again"
                    Accessible.name: "Refresh"
                    Accessible.description: toolTipText
                    ToolTip.text: toolTipText
                    hoverEnabled: true
                    ToolTip.visible: hovered
                    ToolTip.delay: 500
                    font.pointSize: root.captionSize
                    onClicked: root.model.refreshPermissions()
                }
            }

            Divider {}

            RowLayout {
                objectName: "commandRow"
                Layout.fillWidth: true
                SymbolButton {
                    objectName: "settingsButton"
                    text: "Settings"
                    symbolName: "gear"
                    onClicked: root.model.openSettings()
                }
                SymbolButton {
                    objectName: "updatesButton"
                    text: "Updates"
                    symbolName: "arrow.triangle.2.circlepath"
                    enabled: root.model.canCheckForUpdates
                    onClicked: root.model.checkForUpdates()
                }
                Item { Layout.fillWidth: true }
                SymbolButton {
                    objectName: "quitButton"
                    text: "Quit"
                    onClicked: root.model.quit()
                }
            }
        }
    }

    Shortcut {
        sequence: "Ctrl+,"
        onActivated: root.model.openSettings()
    }
    Shortcut {
        sequence: "Ctrl+Q"
        onActivated: root.model.quit()
    }
}
