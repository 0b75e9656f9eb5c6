#pragma once

#include "IPermissions.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <memory>

class IAppState;
class ITranscriptionService;

// The state and actions of the first-run guide's four steps
// (0 welcome, 1 microphone, 2 Accessibility, 3 done).
class OnboardingViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(int currentStep READ currentStep NOTIFY currentStepChanged)
    Q_PROPERTY(bool hasMicrophonePermission READ hasMicrophonePermission NOTIFY hasMicrophonePermissionChanged)
    Q_PROPERTY(bool hasAccessibilityPermission READ hasAccessibilityPermission NOTIFY hasAccessibilityPermissionChanged)
    Q_PROPERTY(bool canContinue READ canContinue NOTIFY canContinueChanged)
    Q_PROPERTY(bool isWatchingAccessibility READ isWatchingAccessibility NOTIFY isWatchingAccessibilityChanged)
    Q_PROPERTY(bool isWaylandSession READ isWaylandSession CONSTANT)
    Q_PROPERTY(QString triggerTitle READ triggerTitle CONSTANT)
    Q_PROPERTY(QString triggerAdvice READ triggerAdvice CONSTANT)
    Q_PROPERTY(QString deliveryTitle READ deliveryTitle NOTIFY deliveryChanged)
    Q_PROPERTY(QString deliveryAdvice READ deliveryAdvice NOTIFY deliveryChanged)
    // The speech model as the last page shows it: "loading" (with progress),
    // "failed" (with the reason and Retry) or "ready".
    Q_PROPERTY(QString modelState READ modelState NOTIFY modelStateChanged)
    Q_PROPERTY(double modelProgress READ modelProgress NOTIFY modelStateChanged)
    Q_PROPERTY(QString modelStatusText READ modelStatusText NOTIFY modelStateChanged)

public:
    // Without permissions (tests) nothing counts as granted.
    explicit OnboardingViewModel(std::shared_ptr<IPermissions> permissions, QObject *parent = nullptr);

    int currentStep() const { return m_currentStep; }
    bool hasMicrophonePermission() const { return m_hasMicrophonePermission; }
    bool hasAccessibilityPermission() const { return m_hasAccessibilityPermission; }
    // "Continue" on step 1 needs the microphone; Accessibility on step 2 is optional.
    bool canContinue() const { return m_currentStep != 1 || m_hasMicrophonePermission; }
    bool isWatchingAccessibility() const { return m_watch.isActive(); }
    // The hint for a paste that still fails differs between X11 and Wayland.
    bool isWaylandSession() const { return m_permissions && m_permissions->isWaylandSession(); }
    // The trigger in use and how to get a better one (shown on Wayland, where it varies).
    QString triggerTitle() const { return m_permissions ? m_permissions->triggerTitle() : QString(); }
    QString triggerAdvice() const { return m_permissions ? m_permissions->triggerAdvice() : QString(); }
    // How auto-paste reaches other windows in this session, and what to do
    // where it does not.
    QString deliveryTitle() const { return m_permissions ? m_permissions->deliveryTitle() : QString(); }
    QString deliveryAdvice() const { return m_permissions ? m_permissions->deliveryAdvice() : QString(); }

    // The controller whose speech service the last page shows, and whose
    // model load Retry starts again.
    void setModelSource(IAppState *appState);
    QString modelState() const { return m_modelState; }
    double modelProgress() const { return m_modelProgress; }
    QString modelStatusText() const { return m_modelStatusText; }
    Q_INVOKABLE void retryModel();

    // The view came on screen / left it.
    Q_INVOKABLE void appear();
    Q_INVOKABLE void disappear();

    // Button bar.
    Q_INVOKABLE void getStarted();
    Q_INVOKABLE void continueToNext();
    Q_INVOKABLE void back();
    Q_INVOKABLE void startUsing();

    // Page buttons.
    Q_INVOKABLE void grantMicrophoneAccess();
    Q_INVOKABLE void enableAccessibility();

    static constexpr int watchIntervalMs = 1000;

signals:
    void currentStepChanged();
    void hasMicrophonePermissionChanged();
    void hasAccessibilityPermissionChanged();
    void canContinueChanged();
    void isWatchingAccessibilityChanged();
    void modelStateChanged();
    // How auto-paste reaches other windows changed.
    void deliveryChanged();
    // "Start Using Wispel" was pressed.
    void completed();

private slots:
    // Reads the speech service's fields again.
    void refreshModelState();

private:
    bool microphoneAuthorized() const;
    bool accessibilityTrusted() const;
    void setCurrentStep(int step);
    void setHasMicrophonePermission(bool value);
    void setHasAccessibilityPermission(bool value);
    // Restarted on every step change: on step 2 checks at once, then every second until trusted.
    void restartWatch();
    void watchTick();

    std::shared_ptr<IPermissions> m_permissions;
    int m_currentStep = 0;
    bool m_hasMicrophonePermission = false;
    bool m_hasAccessibilityPermission = false;
    bool m_onScreen = false;
    QTimer m_watch;
    QPointer<IAppState> m_appState;
    QPointer<ITranscriptionService> m_service;
    QString m_modelState;
    double m_modelProgress = 0.0;
    QString m_modelStatusText;
};
