import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The tray menu's content. Every value comes from `model` (MenuBarModel) and
// every action is one call on it.
Pane {
    id: root
    required property QtObject model

    padding: 12
    contentWidth: 280

    readonly property real captionSize: Qt.application.font.pointSize * 0.85
    readonly property real caption2Size: Qt.application.font.pointSize * 0.75
    readonly property color secondaryText: Qt.rgba(palette.windowText.r, palette.windowText.g, palette.windowText.b, 0.68)
    readonly property color tertiaryText: Qt.rgba(palette.windowText.r, palette.windowText.g, palette.windowText.b, 0.48)

    function symbol(name, colour) {
        return name === "" ? "" : "image://symbol/" + name + "/" + String(colour).replace("#", "")
    }

    component Divider: Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: root.palette.mid
        opacity: 0.6
    }

    component SymbolLabel: RowLayout {
        property string symbolName
        property color symbolColor
        property alias text: label.text
        property real pointSize: root.captionSize
        spacing: 4
        Image {
            objectName: "symbol"
            source: root.symbol(parent.symbolName, parent.symbolColor)
            sourceSize: Qt.size(label.font.pixelSize > 0 ? label.font.pixelSize : Math.round(parent.pointSize * 1.4),
                                label.font.pixelSize > 0 ? label.font.pixelSize : Math.round(parent.pointSize * 1.4))
        }
        Label {
            id: label
            font.pointSize: parent.pointSize
        }
    }

    ColumnLayout {
        width: parent.width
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
                source: root.symbol(root.model.statusSymbol, root.model.statusColor)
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
                font.bold: true
                font.pointSize: Qt.application.font.pointSize * 1.05
                Layout.fillWidth: true
                elide: Text.ElideRight
            }
        }

        Divider {}

        Label {
            objectName: "hint"
            text: root.model.hintText
            font.pointSize: root.captionSize
            color: root.secondaryText
        }

        ColumnLayout {
            objectName: "lastTranscriptionBlock"
            visible: root.model.hasLastTranscription
            spacing: 2
            Layout.fillWidth: true
            Label {
                text: "Last Transcription"
                font.pointSize: root.caption2Size
                color: root.tertiaryText
            }
            Label {
                objectName: "lastTranscription"
                text: root.model.lastTranscription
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
            Button {
                objectName: "microphoneButton"
                text: "Microphone"
                font.pointSize: root.captionSize
                onClicked: root.model.requestMicrophone()
            }
            Button {
                objectName: "autoPasteButton"
                text: root.model.accessibilityButtonText
                font.pointSize: root.captionSize
                onClicked: root.model.enableAutoPaste()
            }
            Button {
                objectName: "refreshButton"
                icon.source: "image://symbol/arrow.clockwise"
                icon.color: root.palette.buttonText
                icon.width: 14
                icon.height: 14
                display: AbstractButton.IconOnly
                Layout.preferredWidth: implicitHeight
                Accessible.name: "Refresh"
                font.pointSize: root.captionSize
                onClicked: root.model.refreshPermissions()
            }
        }

        Divider {}

        RowLayout {
            objectName: "commandRow"
            Layout.fillWidth: true
            Button {
                objectName: "settingsButton"
                text: "Settings"
                icon.source: "image://symbol/gear"
                icon.color: root.palette.buttonText
                icon.width: 14
                icon.height: 14
                onClicked: root.model.openSettings()
            }
            Button {
                objectName: "updatesButton"
                text: "Updates"
                icon.source: "image://symbol/arrow.triangle.2.circlepath"
                icon.color: root.palette.buttonText
                icon.width: 14
                icon.height: 14
                enabled: root.model.canCheckForUpdates
                onClicked: root.model.checkForUpdates()
            }
            Item { Layout.fillWidth: true }
            Button {
                objectName: "quitButton"
                text: "Quit"
                onClicked: root.model.quit()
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
}
