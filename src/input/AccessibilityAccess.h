#pragma once

#include <QObject>

// The class-level Accessibility operations of KeyboardMonitor for the views
// (menu, settings window, first-run guide): register one instance with QML
// and call its methods.
class AccessibilityAccess : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Whether Wispel may type into other applications (no prompt).
    Q_INVOKABLE bool checkAccessibilityPermission() const;
    // Trusted and actually usable.
    Q_INVOKABLE bool verifyAccessibilityPermission() const;
    // Shows the help page when the permission is missing.
    Q_INVOKABLE void requestAccessibilityPermission() const;
    // Opens the help page on granting Accessibility.
    Q_INVOKABLE void openAccessibilitySettings() const;
};
