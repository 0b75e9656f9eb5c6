#pragma once

#include "IAccessibilityProbe.h"
#include "IAccessibilityTrust.h"

#include <QElapsedTimer>
#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>

// The application's Accessibility operations: whether Wispel may type into
// other applications (send the paste chord), whether that really works, and
// the help page on granting it. One instance, made by the composition root,
// serves the key monitor and the views (menu, settings window, first-run
// guide).
class AccessibilityAccess : public QObject {
    Q_OBJECT
public:
    // The facilities the operations use.
    struct Platform {
        std::shared_ptr<IAccessibilityTrust> trust;
        std::shared_ptr<IAccessibilityProbe> probe;
        // Opens a URL in the desktop's handler; false when it could not.
        std::function<bool(const QUrl &)> openUrl;
    };
    // A probe result that means the permission works.
    static constexpr int probeSucceeded = 0;

    explicit AccessibilityAccess(Platform platform, QObject *parent = nullptr);

    // Whether Wispel may type into other applications (no prompt).
    Q_INVOKABLE bool checkAccessibilityPermission() const;
    // Trusted and actually usable (a real use of the facility succeeds).
    Q_INVOKABLE bool verifyAccessibilityPermission() const;
    // No system prompt exists: nothing when trusted, otherwise the help page opens.
    Q_INVOKABLE void requestAccessibilityPermission();
    // Opens the bundled help page on granting Accessibility.
    Q_INVOKABLE void openAccessibilitySettings();
    // The help page, written out for the desktop's browser; empty if it cannot be.
    static QUrl accessibilitySettingsUrl();

private:
    Platform m_platform;
    // When the help page was last opened (it is not opened twice at once).
    QElapsedTimer m_lastHelpOpened;
};
