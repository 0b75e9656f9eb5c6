#pragma once

#include "StatusLine.h"

#include <QColor>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QTimer>

class AppSettings;
class IAppState;
class IPermissions;
class ITranscriptionService;
class IUpdateManager;

// Everything the menu window shows, as properties, and every action it offers,
// as one call each. It follows the controller, its speech service, update
// manager and settings through their typed change signals. The two
// permission flags are its own display cache, refreshed on appearance,
// every 2 seconds while shown and on request. What lies beyond the
// controller (the settings window, the application) it asks for by signal.
class MenuBarModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString statusText READ statusText NOTIFY displayChanged)
    Q_PROPERTY(QString statusSymbol READ statusSymbol NOTIFY displayChanged)
    Q_PROPERTY(QColor statusColor READ statusColor NOTIFY displayChanged)
    Q_PROPERTY(QString statusEffect READ statusEffect NOTIFY displayChanged)
    Q_PROPERTY(bool showsSpinner READ showsSpinner NOTIFY displayChanged)
    Q_PROPERTY(QString hintText READ hintText CONSTANT)
    Q_PROPERTY(QString lastTranscription READ lastTranscription NOTIFY displayChanged)
    Q_PROPERTY(bool hasLastTranscription READ hasLastTranscription NOTIFY displayChanged)
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY displayChanged)
    // The failed model load: which model, why, and whether it is retried by itself.
    Q_PROPERTY(QString modelProblem READ modelProblem NOTIFY displayChanged)
    Q_PROPERTY(bool canRetryModel READ canRetryModel NOTIFY displayChanged)
    // The model in use when it is not the selected one (empty otherwise).
    Q_PROPERTY(QString modelInUse READ modelInUse NOTIFY displayChanged)

    Q_PROPERTY(bool hasMicrophonePermission READ hasMicrophonePermission NOTIFY hasMicrophonePermissionChanged)
    Q_PROPERTY(bool hasAccessibilityPermission READ hasAccessibilityPermission NOTIFY hasAccessibilityPermissionChanged)
    Q_PROPERTY(QString microphoneSymbol READ microphoneSymbol NOTIFY hasMicrophonePermissionChanged)
    Q_PROPERTY(QColor microphoneColor READ microphoneColor NOTIFY hasMicrophonePermissionChanged)
    Q_PROPERTY(QString accessibilityLabel READ accessibilityLabel NOTIFY hasAccessibilityPermissionChanged)
    Q_PROPERTY(QString accessibilitySymbol READ accessibilitySymbol NOTIFY hasAccessibilityPermissionChanged)
    Q_PROPERTY(QColor accessibilityColor READ accessibilityColor NOTIFY hasAccessibilityPermissionChanged)
    Q_PROPERTY(QString accessibilityButtonText READ accessibilityButtonText NOTIFY hasAccessibilityPermissionChanged)

public:
    static constexpr int pollIntervalMs = 2000;

    // Either may be null (tests): nothing to show, nothing granted.
    MenuBarModel(IAppState *appState, IPermissions *permissions, QObject *parent = nullptr);
    ~MenuBarModel() override;

    QString statusText() const { return m_status.text; }
    QString statusSymbol() const { return m_status.symbol; }
    QColor statusColor() const { return StatusLine::colour(m_status.colourName); }
    QString statusEffect() const;
    bool showsSpinner() const { return m_status.showsSpinner(); }
    const StatusLine &status() const { return m_status; }
    QString hintText() const;
    QString lastTranscription() const { return m_lastTranscription; }
    bool hasLastTranscription() const { return !m_lastTranscription.isEmpty(); }
    bool canCheckForUpdates() const { return m_canCheckForUpdates; }
    QString modelProblem() const { return m_model.problem; }
    bool canRetryModel() const { return m_model.canRetry; }
    QString modelInUse() const { return m_model.inUse; }

    bool hasMicrophonePermission() const { return m_hasMicrophonePermission; }
    bool hasAccessibilityPermission() const { return m_hasAccessibilityPermission; }
    QString microphoneSymbol() const;
    QColor microphoneColor() const;
    QString accessibilityLabel() const;
    QString accessibilitySymbol() const;
    QColor accessibilityColor() const;
    QString accessibilityButtonText() const;

    // The view came on screen: refresh both flags, start the 2-second poll.
    Q_INVOKABLE void viewAppeared();
    // The view left the screen: the poll stops.
    Q_INVOKABLE void viewDisappeared();
    bool isPolling() const { return m_poll.isActive(); }
    // One turn of the poll (the timer calls it; tests call it directly).
    void pollPermissions();
    // For tests: a shorter poll interval.
    void setPollInterval(int ms) { m_poll.setInterval(ms); }

    // "Microphone": ask for access, then read the status again.
    Q_INVOKABLE void requestMicrophone();
    // "Enable Auto-Paste": show how to grant it, unless already granted.
    Q_INVOKABLE void enableAutoPaste();
    // The refresh button.
    Q_INVOKABLE void refreshPermissions();
    Q_INVOKABLE void openSettings();
    Q_INVOKABLE void checkForUpdates();
    // "Retry" after a failed model load: the selected model is loaded now.
    Q_INVOKABLE void retryModel();
    Q_INVOKABLE void quit();

signals:
    void displayChanged();
    void hasMicrophonePermissionChanged();
    void hasAccessibilityPermissionChanged();
    // "Settings...": the settings window is to open (or come forward); the
    // application's own window is brought to the front on a later turn.
    void settingsRequested();
    void activationRequested();
    // "Quit".
    void quitRequested();

private:
    void refresh();
    void watchComponents();
    bool microphoneGranted() const;
    bool accessibilityTrusted() const;
    void setHasMicrophonePermission(bool value);
    void setHasAccessibilityPermission(bool value);
    void retryKeyboardMonitoring();
    QCoro::Task<void> runMicrophoneRequest();

    QPointer<IAppState> m_appState;
    QPointer<IPermissions> m_permissions;
    QPointer<ITranscriptionService> m_service;
    QPointer<IUpdateManager> m_updates;
    QPointer<AppSettings> m_settings;
    QTimer m_poll;

    StatusLine m_status;
    QString m_lastTranscription;
    bool m_canCheckForUpdates = false;
    struct ModelNotes {
        QString problem;
        bool canRetry = false;
        QString inUse;
        bool operator==(const ModelNotes &) const = default;
    };
    ModelNotes m_model;
    bool m_hasMicrophonePermission = false;
    bool m_hasAccessibilityPermission = false;
};
