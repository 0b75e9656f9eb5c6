#pragma once

#include "AppState.h"
#include "IApplicationActivation.h"
#include "IListenEventAccess.h"
#include "IOnboardingWindowController.h"

#include <QObject>
#include <functional>
#include <memory>

// Owns the one dictation controller of the process and runs the launch
// sequence. It lives until the process ends.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    // The facilities the launch sequence uses.
    struct Platform {
        std::shared_ptr<IListenEventAccess> listenEventAccess;
        std::shared_ptr<IApplicationActivation> activation;
        std::function<std::unique_ptr<IOnboardingWindowController>(AppState &)> makeOnboarding;
    };

    // Creates the controller at once (components built, shortcut actions registered).
    AppDelegate(ComponentFactory &factory, Platform platform, QObject *parent = nullptr);
    ~AppDelegate() override;

    AppState &appState() { return m_appState; }
    IOnboardingWindowController *onboardingController() const { return m_onboardingController.get(); }
    IApplicationActivation &activation() const { return *m_platform.activation; }

    // The launch sequence: key access, activation, the queued switch to a
    // tray-only application, the controller's start-up (not awaited) and the
    // first-run guide when it has not been completed.
    void applicationDidFinishLaunching();
    // Closing the last window never ends the application.
    bool applicationShouldTerminateAfterLastWindowClosed() const { return false; }

private:
    QCoro::Task<void> runInitialize();

    Platform m_platform;
    AppState m_appState;
    std::unique_ptr<IOnboardingWindowController> m_onboardingController;
};
