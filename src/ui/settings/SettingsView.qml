import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wispel.Glass

// The settings window's content: four tabs over `model` (SettingsViewModel).
// Every value shown is one of its properties and every action one call.
Item {
    id: root
    implicitWidth: 450 + 2 * 20
    implicitHeight: 380 + 2 * 20

    // The SettingsViewModel, handed in when the window creates the view.
    required property QtObject model

    readonly property color accent: GlassPalette.blue
    readonly property color secondaryText: GlassPalette.secondary
    readonly property color tertiaryText: GlassPalette.tertiary
    readonly property real captionSize: Qt.application.font.pointSize - 2
    readonly property string appIcon: "qrc:/icons/wispel.svg"

    Rectangle { anchors.fill: parent; color: GlassPalette.system.window }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 20
        spacing: 8

        TabBar {
            id: tabs
            objectName: "tabs"
            Layout.preferredWidth: 450
            Layout.alignment: Qt.AlignHCenter
            TabButton { text: "General"; icon.source: Symbols.source("gear"); icon.color: "transparent" }
            TabButton { text: "Shortcuts"; icon.source: Symbols.source("keyboard"); icon.color: "transparent" }
            TabButton { text: "Model"; icon.source: Symbols.source("cpu"); icon.color: "transparent" }
            TabButton { text: "Accessibility"; icon.source: Symbols.source("hand.raised"); icon.color: "transparent" }
            onCurrentIndexChanged: root.tabShown(currentIndex)
        }

        StackLayout {
            Layout.preferredWidth: 450
            Layout.fillHeight: true
            Layout.alignment: Qt.AlignHCenter
            currentIndex: tabs.currentIndex

            // General
            ScrollView {
                objectName: "generalTab"
                contentWidth: availableWidth
                ColumnLayout {
                    width: parent.width
                    spacing: 12
                    Section {
                        RowLayout {
                            Label { text: "Language"; Layout.fillWidth: true }
                            ComboBox {
                                objectName: "languagePicker"
                                model: root.model.languages
                                textRole: "displayName"
                                valueRole: "rawValue"
                                Component.onCompleted: currentIndex = indexOfValue(root.model.settings.language)
                                onActivated: root.model.settings.language = currentValue
                            }
                        }
                        Note { text: "Tells the model to expect this language. Auto-detect works but is slower." }
                        Switch {
                            objectName: "translateToggle"
                            text: "Translate to English"
                            checked: root.model.settings.translateToEnglish
                            onToggled: root.model.settings.translateToEnglish = checked
                        }
                        Note { text: "When enabled, translates foreign speech to English instead of transcribing in the original language." }
                        Switch {
                            objectName: "notificationsToggle"
                            text: "Show notifications"
                            checked: root.model.settings.showNotifications
                            onToggled: root.model.settings.showNotifications = checked
                        }
                        Switch {
                            objectName: "addSpaceToggle"
                            text: "Add a space after each dictation"
                            checked: root.model.settings.addSpaceAfterDictation
                            onToggled: root.model.settings.addSpaceAfterDictation = checked
                        }
                    }
                    Section {
                        GlassButtonModifier { objectName: "setupGuideButton"; text: "Show Setup Guide"; onClicked: root.model.showSetupGuide() }
                        GlassButtonModifier {
                            objectName: "checkUpdatesButton"
                            text: "Check for Updates"
                            enabled: root.model.canCheckForUpdates
                            onClicked: root.model.checkForUpdates()
                        }
                    }
                    RowLayout {
                        Item { Layout.fillWidth: true }
                        Label {
                            objectName: "versionLine"
                            text: root.model.versionLine
                            color: root.tertiaryText
                            font.pointSize: root.captionSize
                        }
                        Item { Layout.fillWidth: true }
                    }
                }
            }

            // Shortcuts
            ScrollView {
                objectName: "shortcutsTab"
                contentWidth: availableWidth
                ColumnLayout {
                    width: parent.width
                    spacing: 12
                    Section {
                        objectName: "desktopShortcutSection"
                        visible: root.model.desktopShortcut.isAvailable
                        header: "When you hold this shortcut, Wispel will record your speech."
                        RowLayout {
                            Label { text: "Push-to-Talk Shortcut" }
                            Item { Layout.fillWidth: true }
                            Label { objectName: "desktopTrigger"; text: root.model.desktopShortcut.trigger; font.weight: Font.Medium }
                        }
                        GlassButtonModifier {
                            objectName: "configureDesktopShortcutButton"
                            visible: root.model.desktopShortcut.canConfigure
                            text: "Change in Desktop Settings…"
                            onClicked: root.model.desktopShortcut.configure()
                        }
                        Note {
                            objectName: "desktopShortcutElsewhere"
                            visible: !root.model.desktopShortcut.canConfigure
                            text: "Change it in your desktop's keyboard settings."
                        }
                        Note { text: "Your desktop keeps this shortcut. A key alone, like Right Super, cannot be held there; a combination such as Ctrl+Alt+Space can." }
                    }
                    Section {
                        visible: !root.model.desktopShortcut.isAvailable
                        header: "When you hold this key, Wispel will record your speech."
                        RowLayout {
                            Label { text: "Push-to-Talk Key" }
                            Item { Layout.fillWidth: true }
                            ShortcutRecorder { objectName: "shortcutRecorder"; recorder: root.model.shortcutRecorder }
                        }
                        Label {
                            objectName: "shortcutMessage"
                            visible: root.model.shortcutRecorder.message !== ""
                            text: root.model.shortcutRecorder.message
                            color: "#ff3b30"
                            wrapMode: Text.WordWrap
                            Layout.fillWidth: true
                            font.pointSize: root.captionSize
                        }
                        GlassButtonModifier {
                            objectName: "resetShortcutButton"
                            text: "Reset to Default (Right Super)"
                            onClicked: root.model.shortcutRecorder.reset()
                        }
                        Note { text: "Default: Hold Right Super key. Set a custom shortcut above if needed." }
                    }
                    Section {
                        objectName: "bindingSection"
                        header: "Shortcut of " + root.model.bindingDesktop
                        Note { text: root.model.bindingWhere }
                        TextArea {
                            objectName: "bindingLines"
                            text: root.model.bindingLines
                            readOnly: true
                            selectByMouse: true
                            wrapMode: TextEdit.NoWrap
                            font.family: "monospace"
                            Layout.fillWidth: true
                        }
                        GlassButtonModifier { objectName: "copyBindingButton"; text: "Copy"; onClicked: root.model.copyBindingLines() }
                    }
                }
            }

            // Model
            ScrollView {
                objectName: "modelTab"
                contentWidth: availableWidth
                ColumnLayout {
                    width: parent.width
                    Section {
                        header: "Speech Recognition Model"
                        Note { text: "English Only" }
                        Repeater { model: root.model.englishModelRows; delegate: ModelRow {} }
                        Note { text: "Multilingual" }
                        Repeater { model: root.model.multilingualModelRows; delegate: ModelRow {} }
                        Note { text: "Larger models are more accurate but slower. English-only models are faster for English speech." }
                    }
                }
            }

            // Accessibility
            ScrollView {
                objectName: "accessibilityTab"
                contentWidth: availableWidth
                ColumnLayout {
                    width: parent.width
                    spacing: 12
                    Section {
                        objectName: "triggerSection"
                        visible: root.model.triggerTitle !== ""
                        header: "Push-to-Talk Trigger"
                        Label { objectName: "triggerTitle"; text: root.model.triggerTitle; font.weight: Font.Medium }
                        Note { objectName: "triggerAdvice"; visible: text !== ""; text: root.model.triggerAdvice }
                    }
                    Section {
                        objectName: "deliverySection"
                        visible: root.model.deliveryTitle !== ""
                        header: "How Text Reaches Other Apps"
                        Label { objectName: "deliveryTitle"; text: root.model.deliveryTitle; font.weight: Font.Medium }
                        Note { objectName: "deliveryAdvice"; visible: text !== ""; text: root.model.deliveryAdvice }
                        TextArea {
                            objectName: "uinputRuleCommand"
                            visible: root.model.uinputRuleCommand !== ""
                            text: root.model.uinputRuleCommand
                            readOnly: true
                            selectByMouse: true
                            wrapMode: TextEdit.WrapAnywhere
                            font.family: "monospace"
                            font.pointSize: root.captionSize
                            Layout.fillWidth: true
                        }
                        GlassButtonModifier {
                            objectName: "copyUinputRuleButton"
                            visible: root.model.uinputRuleCommand !== ""
                            text: "Copy Command"
                            onClicked: root.model.copyUinputRuleCommand()
                        }
                    }
                    Section {
                        header: "Status"
                        RowLayout {
                            Image {
                                source: root.model.hasAccessibilityPermission ? Symbols.source("checkmark.circle.fill", GlassPalette.green)
                                                                                 : Symbols.source("xmark.circle.fill", "#ff3b30")
                                sourceSize: Qt.size(16, 16)
                            }
                            Label {
                                objectName: "accessibilityStatus"
                                text: root.model.hasAccessibilityPermission ? "Granted" : "Not Granted"
                                font.weight: Font.Medium
                            }
                            Item { Layout.fillWidth: true }
                        }
                        Note {
                            text: root.model.hasAccessibilityPermission
                                  ? "Auto-paste is active. Transcribed text will be typed directly into the focused app."
                                  : "Clipboard mode is active. Text is copied to your clipboard — press Ctrl+V to paste."
                        }
                    }
                    Section {
                        objectName: "enableSection"
                        visible: !root.model.hasAccessibilityPermission
                        header: "Enable Auto-Paste"
                        ColumnLayout {
                            spacing: 8
                            StepRow { number: 1; text: "Click \"Open Setup Help\" below" }
                            StepRow {
                                number: 2
                                appIcon: true
                                text: root.model.isWaylandSession
                                      ? "Give Wispel access to /dev/uinput as the help page shows, then click \"Check Again\""
                                      : "Make sure the X server offers the XTEST extension, then click \"Check Again\""
                            }
                        }
                        RowLayout {
                            GlassProminentButtonModifier { objectName: "openSettingsButton"; text: "Open Setup Help"; onClicked: root.model.openSystemSettings() }
                            GlassButtonModifier { objectName: "checkAgainButton"; text: "Check Again"; onClicked: root.model.checkAgain() }
                        }
                    }
                    Section {
                        objectName: "manualSection"
                        visible: !root.model.hasAccessibilityPermission
                        header: "Manual Setup"
                        ColumnLayout {
                            spacing: 8
                            Label { text: "If auto-paste still doesn't work:"; font.weight: Font.Medium }
                            Repeater {
                                model: root.model.isWaylandSession
                                       ? [["plus", "Add yourself to the input group: sudo usermod -aG input $USER"],
                                          ["folder", "Let that group write /dev/uinput with a udev rule (the help page has it)"],
                                          ["togglepower", "Log out and back in, then start Wispel again"]]
                                       : [["plus", "Start Wispel inside your X11 session, so DISPLAY is set"],
                                          ["folder", "Check that \"xdpyinfo\" lists the XTEST extension"],
                                          ["togglepower", "Start Wispel again"]]
                                delegate: StepRow {
                                    required property var modelData
                                    required property int index
                                    number: index + 1
                                    symbolName: modelData[0]
                                    text: modelData[1]
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    function tabShown(index) {
        if (index === 2)
            root.model.modelTabShown()
        if (index === 3)
            root.model.accessibilityTabShown()
        else
            root.model.accessibilityTabHidden()
    }

    Component.onCompleted: tabShown(tabs.currentIndex)

    // A group of controls in the form's grouped style.
    component Section: ColumnLayout {
        property string header: ""
        default property alias content: body.data
        Layout.fillWidth: true
        spacing: 4
        Label {
            visible: parent.header !== ""
            text: parent.header
            color: root.secondaryText
            font.pointSize: root.captionSize
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: body.implicitHeight + 20
            radius: 8
            color: GlassPalette.withOpacity(GlassPalette.primary, 0.05)
            ColumnLayout {
                id: body
                anchors.fill: parent
                anchors.margins: 10
                spacing: 6
            }
        }
    }

    component Note: Label {
        color: root.secondaryText
        font.pointSize: root.captionSize
        wrapMode: Text.WordWrap
        Layout.fillWidth: true
    }

    component StepRow: RowLayout {
        property int number: 1
        property string symbolName: ""
        property bool appIcon: false
        property alias text: stepText.text
        spacing: 8
        Layout.fillWidth: true
        Label {
            text: parent.number + "."
            font.weight: Font.Medium
            horizontalAlignment: Text.AlignRight
            Layout.preferredWidth: 20
            Layout.alignment: Qt.AlignTop
        }
        Image {
            visible: parent.symbolName !== "" || parent.appIcon
            source: parent.appIcon ? root.appIcon : (parent.symbolName !== "" ? Symbols.source(parent.symbolName, root.accent) : "")
            sourceSize: Qt.size(16, 16)
            Layout.preferredWidth: 16
            Layout.alignment: Qt.AlignTop
        }
        Label { id: stepText; wrapMode: Text.WordWrap; Layout.fillWidth: true }
    }

    // One row of a ModelRowList, its roles as required properties.
    component ModelRow: ColumnLayout {
        id: row
        required property string rawValue
        required property string displayName
        required property bool isSelected
        required property bool showsDelete
        required property bool showsProgress
        required property double progress
        required property string progressText
        required property string errorText
        required property bool showsRetry
        required property string inUseText
        objectName: "modelRow_" + row.rawValue
        spacing: 4
        Layout.fillWidth: true
        RowLayout {
            Layout.fillWidth: true
            AbstractButton {
                objectName: "select_" + row.rawValue
                onClicked: root.model.selectModel(row.rawValue)
                contentItem: Row {
                    spacing: 6
                    Image {
                        anchors.verticalCenter: parent.verticalCenter
                        source: row.isSelected ? Symbols.source("largecircle.fill.circle", root.accent)
                                                     : Symbols.source("circle", root.secondaryText)
                        sourceSize: Qt.size(16, 16)
                    }
                    Label { text: row.displayName; anchors.verticalCenter: parent.verticalCenter }
                }
            }
            Item { Layout.fillWidth: true }
            GlassButtonModifier {
                objectName: "delete_" + row.rawValue
                visible: row.showsDelete
                text: "Delete"
                font.pointSize: root.captionSize
                destructive: true
                onClicked: root.model.deleteModel(row.rawValue)
            }
        }
        ColumnLayout {
            visible: row.showsProgress
            spacing: 2
            Layout.fillWidth: true
            ProgressBar { from: 0; to: 1.0; value: row.progress; Layout.fillWidth: true }
            Label { text: row.progressText; color: root.secondaryText; font.pointSize: root.captionSize }
        }
        // A failed load of this model: why, and a way to try again.
        RowLayout {
            visible: row.showsRetry
            Layout.fillWidth: true
            Label {
                objectName: "error_" + row.rawValue
                text: row.errorText
                color: GlassPalette.red
                font.pointSize: root.captionSize
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            GlassButtonModifier {
                objectName: "retry_" + row.rawValue
                text: "Retry"
                font.pointSize: root.captionSize
                onClicked: root.model.selectModel(row.rawValue)
            }
        }
        Label {
            objectName: "inUse_" + row.rawValue
            visible: row.inUseText !== ""
            text: row.inUseText
            color: root.secondaryText
            font.pointSize: root.captionSize
        }
    }

    // The shortcut recorder control: shows the chord; focus starts recording.
    component ShortcutRecorder: Rectangle {
        id: control
        property var recorder
        implicitWidth: Math.max(140, chordText.implicitWidth + 24)
        implicitHeight: chordText.implicitHeight + 10
        radius: 6
        color: GlassPalette.withOpacity(GlassPalette.primary, recorder.isRecording ? 0.12 : 0.06)
        border.color: activeFocus ? root.accent : GlassPalette.materialEdge
        activeFocusOnTab: true
        Label { id: chordText; anchors.centerIn: parent; text: control.recorder.displayText }
        MouseArea { anchors.fill: parent; onClicked: control.forceActiveFocus() }
        onActiveFocusChanged: activeFocus ? recorder.startRecording() : recorder.cancelRecording()
        Keys.onPressed: (event) => { event.accepted = recorder.keyPressed(event.key, event.modifiers) }
        Keys.onReleased: (event) => { event.accepted = recorder.keyReleased(event.key, event.modifiers) }
        Connections {
            target: control.recorder
            function onIsRecordingChanged() { if (!control.recorder.isRecording) control.focus = false }
        }
    }
}
