#pragma once

#include "IAccessibilityProbe.h"
#include "IAccessibilityTrust.h"
#include "IEventTap.h"
#include "IKeyboardMonitor.h"

#include <QElapsedTimer>
#include <QUrl>
#include <cstdint>
#include <functional>
#include <memory>

// Watches the trigger key (Right Super held alone) through a privileged,
// listen-only keyboard tap (evdev keyboards), available when the process may
// type into other applications and can read the keyboards. Also carries the
// application's Accessibility operations (class-level).
//
// Used on the main thread: the tap's events and the callbacks run there.
class KeyboardMonitor : public IKeyboardMonitor {
    Q_OBJECT
public:
    // The platform facilities the monitor and the class-level operations use.
    struct Platform {
        std::shared_ptr<IAccessibilityTrust> trust;
        std::shared_ptr<IAccessibilityProbe> probe;
        std::function<std::unique_ptr<IEventTap>()> createTap;
        // Opens a URL in the desktop's handler; false when it could not.
        std::function<bool(const QUrl &)> openUrl;
        // When the help page was last opened (it is not opened twice at once).
        std::shared_ptr<QElapsedTimer> lastHelpOpened = std::make_shared<QElapsedTimer>();
    };
    // The Linux backends: XTest/uinput trust and probe, evdev keyboards, xdg-open.
    static Platform linuxPlatform();
    // The platform of the class-level operations (the Linux one unless replaced).
    static const Platform &sharedPlatform();
    static void setSharedPlatform(Platform platform);

    // Result codes of the probe that mean the permission works.
    static constexpr int probeSucceeded = 0;
    static constexpr int probeNoValue = -25212;
    static constexpr int probeAttributeUnsupported = -25205;

    explicit KeyboardMonitor(QObject *parent = nullptr);
    explicit KeyboardMonitor(Platform platform, QObject *parent = nullptr);
    ~KeyboardMonitor() override;

    // --- class-level Accessibility operations --------------------------------
    // Whether the process may type into other applications, without prompting.
    static bool checkAccessibilityPermission();
    // Trusted and actually usable (a real use of the facility succeeds).
    static bool verifyAccessibilityPermission();
    // No system prompt exists: nothing when trusted, otherwise the help page opens.
    static void requestAccessibilityPermission();
    // Opens the bundled help page on granting Accessibility.
    static void openAccessibilitySettings();
    // The help page, written out for the desktop's browser; empty if it cannot be.
    static QUrl accessibilitySettingsUrl();

    // --- monitor -------------------------------------------------------------
    // Throws AppError (domain "KeyboardMonitorError"). Call while not monitoring.
    void startMonitoring() override;
    void stopMonitoring() override;
    bool isMonitoring() const override { return m_isMonitoring; }
    bool hasEventTap() const { return m_eventTap != nullptr; }

private:
    static bool check(const Platform &platform);
    static bool verify(const Platform &platform);
    static void request(const Platform &platform);
    static void open(const Platform &platform);

    void handleTapEvent(const IEventTap::Event &event);
    void schedule(std::function<void()> IKeyboardMonitor::*callback);
    void setMonitoring(bool value);

    Platform m_platform;
    std::unique_ptr<IEventTap> m_eventTap;
    bool m_isMonitoring = false;
    const uint16_t m_triggerKeyCode;
};
