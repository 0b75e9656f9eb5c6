import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wispel.Glass

// The first-run guide: step indicator, the page of the current step, and the
// button bar. All state lives in `model` (OnboardingViewModel).
Item {
    id: root
    width: 500
    height: 400

    // The OnboardingViewModel, handed in when the window creates the view.
    required property QtObject model

    readonly property color accent: GlassPalette.blue
    readonly property color secondaryText: GlassPalette.secondary
    readonly property color tertiaryText: GlassPalette.tertiary
    readonly property color green: GlassPalette.green

    Rectangle {
        anchors.fill: parent
        color: GlassPalette.system.window
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Step indicator.
        Row {
            objectName: "stepIndicator"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 24
            spacing: 8
            Repeater {
                model: 4
                Rectangle {
                    objectName: "capsule" + index
                    height: 8
                    radius: 4
                    width: index === root.model.currentStep ? 20 : 8
                    color: index <= root.model.currentStep ? root.accent : Qt.rgba(0.5, 0.5, 0.5, 0.3)
                    Behavior on width { NumberAnimation { duration: 250; easing.type: Easing.InOutQuad } }
                    Behavior on color { ColorAnimation { duration: 250; easing.type: Easing.InOutQuad } }
                }
            }
        }

        Item { Layout.fillHeight: true }

        Loader {
            objectName: "page"
            Layout.alignment: Qt.AlignHCenter
            Layout.fillWidth: true
            sourceComponent: [welcomePage, microphonePage, accessibilityPage, donePage][root.model.currentStep] || null
        }

        Item { Layout.fillHeight: true }

        OptionalGlassContainer {
            Layout.fillWidth: true
            implicitHeight: buttonBar.implicitHeight + 24
            RowLayout {
                id: buttonBar
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.leftMargin: 40
                anchors.rightMargin: 40
                GlassButtonModifier {
                    objectName: "backButton"
                    visible: root.model.currentStep === 1 || root.model.currentStep === 2
                    text: "Back"
                    onClicked: root.model.back()
                }
                Item { Layout.fillWidth: true }
                GlassProminentButtonModifier {
                    objectName: "forwardButton"
                    text: root.model.currentStep === 0 ? "Get Started"
                        : root.model.currentStep === 3 ? "Start Using Wispel" : "Continue"
                    enabled: root.model.canContinue
                    onClicked: {
                        if (root.model.currentStep === 0)
                            root.model.getStarted()
                        else if (root.model.currentStep === 3)
                            root.model.startUsing()
                        else
                            root.model.continueToNext()
                    }
                }
            }
        }
    }

    component Description: Label {
        Layout.fillWidth: true
        Layout.leftMargin: 40
        Layout.rightMargin: 40
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        color: root.secondaryText
    }

    component GrantedLabel: Row {
        property alias text: grantedText.text
        Layout.alignment: Qt.AlignHCenter
        spacing: 4
        Image { source: Symbols.source("checkmark", root.green); sourceSize: Qt.size(14, 14); anchors.verticalCenter: parent.verticalCenter }
        Label { id: grantedText; color: root.green }
    }

    component Caption: Label {
        color: root.secondaryText
        font.pointSize: Qt.application.font.pointSize - 2
        anchors.verticalCenter: parent ? parent.verticalCenter : undefined
    }

    component Arrow: Image {
        source: Symbols.source("arrow.right", root.tertiaryText)
        sourceSize: Qt.size(8, 8)
        anchors.verticalCenter: parent ? parent.verticalCenter : undefined
    }

    component AppChip: Row {
        spacing: 3
        Image { source: "qrc:/icons/wispel.svg"; sourceSize: Qt.size(14, 14); anchors.verticalCenter: parent.verticalCenter }
        Label { text: "Wispel"; font.bold: true; font.pointSize: Qt.application.font.pointSize - 2 }
    }

    Component {
        id: welcomePage
        ColumnLayout {
            spacing: 16
            Image { Layout.alignment: Qt.AlignHCenter; source: Symbols.source("mic.circle.fill", root.accent); sourceSize: Qt.size(64, 64) }
            Label { Layout.alignment: Qt.AlignHCenter; text: "Welcome to Wispel"; font.bold: true; font.pointSize: 22 }
            Description { text: "Voice-to-text, right from your keyboard.\nHold a key, speak, and your words appear as text." }
        }
    }

    Component {
        id: microphonePage
        ColumnLayout {
            spacing: 16
            Image {
                Layout.alignment: Qt.AlignHCenter
                source: root.model.hasMicrophonePermission ? Symbols.source("checkmark.circle.fill", root.green)
                                                           : Symbols.source("mic.badge.plus", root.accent)
                sourceSize: Qt.size(48, 48)
            }
            Label { Layout.alignment: Qt.AlignHCenter; text: "Microphone Access"; font.bold: true; font.pointSize: 17 }
            Description { text: "Wispel needs microphone access to\nhear your voice and transcribe it to text." }
            GrantedLabel { visible: root.model.hasMicrophonePermission; text: "Microphone access granted" }
            GlassButtonModifier {
                objectName: "grantMicrophoneButton"
                Layout.alignment: Qt.AlignHCenter
                visible: !root.model.hasMicrophonePermission
                text: "Grant Microphone Access"
                onClicked: root.model.grantMicrophoneAccess()
            }
        }
    }

    Component {
        id: accessibilityPage
        ColumnLayout {
            spacing: 16
            Image {
                Layout.alignment: Qt.AlignHCenter
                source: root.model.hasAccessibilityPermission ? Symbols.source("checkmark.circle.fill", root.green)
                                                              : Symbols.source("keyboard.badge.ellipsis", root.accent)
                sourceSize: Qt.size(48, 48)
            }
            Label {
                Layout.alignment: Qt.AlignHCenter
                text: root.model.hasAccessibilityPermission ? "Auto-Paste Enabled" : "Enable Auto-Paste"
                font.bold: true; font.pointSize: 17
            }
            Description {
                text: root.model.hasAccessibilityPermission
                      ? "Transcribed text will be typed directly\ninto the active app — no pasting needed."
                      : "Allow Wispel to type text directly into apps.\nWithout this, text is copied to clipboard instead."
            }
            GrantedLabel { visible: root.model.hasAccessibilityPermission; text: "Accessibility access granted" }
            GlassProminentButtonModifier {
                objectName: "enableAccessibilityButton"
                Layout.alignment: Qt.AlignHCenter
                visible: !root.model.hasAccessibilityPermission
                text: "Enable Accessibility"
                onClicked: root.model.enableAccessibility()
            }
            ColumnLayout {
                visible: !root.model.hasAccessibilityPermission
                Layout.alignment: Qt.AlignHCenter
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                spacing: 6
                Row {
                    Layout.alignment: Qt.AlignHCenter
                    spacing: 4
                    Caption { text: "If" }
                    AppChip {}
                    Caption { text: "still can't paste:" }
                }
                Row {
                    objectName: "x11PasteHint"
                    Layout.alignment: Qt.AlignHCenter
                    visible: !root.model.isWaylandSession
                    spacing: 4
                    Caption { text: "X11"; font.bold: true; color: GlassPalette.primary }
                    Arrow {}
                    Caption { text: "check that" }
                    Caption { text: "xdpyinfo"; font.bold: true; color: GlassPalette.primary }
                    Caption { text: "lists" }
                    Caption { text: "XTEST"; font.bold: true; color: GlassPalette.primary }
                }
                Row {
                    objectName: "waylandPasteHint"
                    Layout.alignment: Qt.AlignHCenter
                    visible: root.model.isWaylandSession
                    spacing: 4
                    Caption { text: "Wayland"; font.bold: true; color: GlassPalette.primary }
                    Arrow {}
                    Caption { text: "join the" }
                    Caption { text: "input"; font.bold: true; color: GlassPalette.primary }
                    Caption { text: "group" }
                    Arrow {}
                    Caption { text: "log in again"; font.bold: true; color: GlassPalette.primary }
                }
            }
            ColumnLayout {
                objectName: "triggerHint"
                visible: root.model.isWaylandSession && root.model.triggerTitle !== ""
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: 420
                spacing: 2
                Label {
                    objectName: "triggerTitle"
                    Layout.alignment: Qt.AlignHCenter
                    text: "Trigger: " + root.model.triggerTitle
                    font.bold: true
                    font.pointSize: Qt.application.font.pointSize - 2
                }
                Label {
                    objectName: "triggerAdvice"
                    Layout.fillWidth: true
                    color: root.secondaryText
                    font.pointSize: Qt.application.font.pointSize - 2
                    visible: text !== ""
                    text: root.model.triggerAdvice
                    wrapMode: Text.WordWrap
                    horizontalAlignment: Text.AlignHCenter
                }
            }
            ColumnLayout {
                objectName: "deliveryHint"
                visible: root.model.deliveryTitle !== ""
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: 420
                spacing: 2
                Label {
                    objectName: "deliveryTitle"
                    Layout.alignment: Qt.AlignHCenter
                    text: root.model.deliveryTitle
                    font.bold: true
                    font.pointSize: Qt.application.font.pointSize - 2
                }
                Label {
                    objectName: "deliveryAdvice"
                    Layout.fillWidth: true
                    color: root.secondaryText
                    font.pointSize: Qt.application.font.pointSize - 2
                    visible: text !== ""
                    text: root.model.deliveryAdvice
                    wrapMode: Text.WordWrap
                    horizontalAlignment: Text.AlignHCenter
                }
            }
            Label {
                visible: !root.model.hasAccessibilityPermission
                Layout.alignment: Qt.AlignHCenter
                text: "You can also enable this later in Settings."
                color: root.tertiaryText
                font.pointSize: Qt.application.font.pointSize - 2
            }
        }
    }

    Component {
        id: donePage
        ColumnLayout {
            spacing: 16
            Image { Layout.alignment: Qt.AlignHCenter; source: Symbols.source("checkmark.circle.fill", root.green); sourceSize: Qt.size(64, 64) }
            Label { Layout.alignment: Qt.AlignHCenter; text: "You're All Set!"; font.bold: true; font.pointSize: 22 }
            Description {
                objectName: "doneDescription"
                text: root.model.hasAccessibilityPermission
                      ? "Wispel is ready. Hold Right Super to\nstart recording — your words will be typed automatically."
                      : "Wispel is ready. Hold Right Super to\nstart recording — your words will be copied to clipboard.\nPress Ctrl+V to paste."
            }
            // The speech model's state: a guide must not claim readiness the
            // model does not have.
            ColumnLayout {
                objectName: "modelState"
                Layout.alignment: Qt.AlignHCenter
                Layout.leftMargin: 40
                Layout.rightMargin: 40
                spacing: 6
                visible: root.model.modelState !== "" && root.model.modelState !== "ready"
                ProgressBar {
                    objectName: "modelProgress"
                    visible: root.model.modelState === "loading"
                    from: 0; to: 1.0
                    value: root.model.modelProgress
                    Layout.preferredWidth: 300
                    Layout.alignment: Qt.AlignHCenter
                }
                Label {
                    objectName: "modelStatus"
                    text: root.model.modelStatusText
                    color: root.model.modelState === "failed" ? GlassPalette.red : root.secondaryText
                    font.pointSize: Qt.application.font.pointSize - 1
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    Layout.preferredWidth: 400
                    Layout.alignment: Qt.AlignHCenter
                }
                GlassButtonModifier {
                    objectName: "retryModelButton"
                    visible: root.model.modelState === "failed"
                    text: "Retry"
                    Layout.alignment: Qt.AlignHCenter
                    onClicked: root.model.retryModel()
                }
            }
        }
    }
}
