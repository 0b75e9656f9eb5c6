#pragma once

#include "AppError.h"
#include "ComponentFactory.h"

#include <QObject>
#include <QPointer>
#include <QCoroTask>
#include <functional>
#include <memory>
#include <optional>

// The dictation controller: owns every component and runs the push-to-talk
// cycle (press → record + live preview, release → transcribe → deliver).
class AppState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)
    Q_PROPERTY(bool isTranscribing READ isTranscribing NOTIFY isTranscribingChanged)
    Q_PROPERTY(QString lastTranscription READ lastTranscription NOTIFY lastTranscriptionChanged)
    Q_PROPERTY(QString lastError READ lastErrorText NOTIFY lastErrorChanged)
    Q_PROPERTY(QString lastErrorDescription READ lastErrorDescription NOTIFY lastErrorChanged)
    Q_PROPERTY(bool hasAccessibilityUpgrade READ hasAccessibilityUpgrade NOTIFY hasAccessibilityUpgradeChanged)
    Q_PROPERTY(QObject *whisperService READ whisperServiceObject CONSTANT)
    Q_PROPERTY(QObject *updateManager READ updateManagerObject CONSTANT)
    Q_PROPERTY(AppSettings *settings READ settings CONSTANT)

public:
    explicit AppState(ComponentFactory &factory, QObject *parent = nullptr);
    ~AppState() override;

    // Start-up: trigger report, key monitoring, then the model load.
    QCoro::Task<void> initialize();
    // Loads the model currently selected in the settings.
    QCoro::Task<void> reloadModel();
    // Tries the upgrade to the privileged key monitor again.
    Q_INVOKABLE void retryKeyboardMonitoring();
    // For the views: starts reloadModel without waiting for it.
    Q_INVOKABLE void startReloadModel();

    bool isRecording() const { return m_isRecording; }
    bool isTranscribing() const { return m_isTranscribing; }
    QString lastTranscription() const { return m_lastTranscription; }
    const std::optional<AppError> &lastError() const { return m_lastError; }
    QString lastErrorText() const { return m_lastError ? m_lastError->text() : QString(); }
    QString lastErrorDescription() const { return m_lastError ? m_lastError->description() : QString(); }
    bool hasAccessibilityUpgrade() const;

    IAudioRecorder *audioRecorder() const { return m_audioRecorder.get(); }
    ITranscriptionService *whisperService() const { return m_whisperService.get(); }
    IKeyboardMonitor *keyboardMonitor() const { return m_keyboardMonitor.get(); }
    ISandboxKeyboardMonitor *sandboxKeyboardMonitor() const { return m_sandboxKeyboardMonitor.get(); }
    ITextInjector *textInjector() const { return m_textInjector.get(); }
    AppSettings *settings() const { return &m_settings; }
    IUpdateManager *updateManager() const { return m_updateManager.get(); }
    QObject *whisperServiceObject() const { return m_whisperService.get(); }
    QObject *updateManagerObject() const { return m_updateManager.get(); }

signals:
    void isRecordingChanged();
    void isTranscribingChanged();
    void lastTranscriptionChanged();
    void lastErrorChanged();
    void hasAccessibilityUpgradeChanged();

private:
    using Trigger = std::function<void()>;

    QCoro::Task<void> startServices();
    // Loads the model selected in the settings with the three lines of the caller.
    QCoro::Task<void> loadSelectedModel(QString startLine, QString successLine, QString failureLine);
    void setupKeyboardMonitoring();
    void upgradeToEventTap(Trigger onDown, Trigger onUp);
    // The pair of trigger callbacks handed to the key monitors.
    std::pair<Trigger, Trigger> makeTriggerCallbacks();
    // Prints the trigger line, then runs the handler on a later turn of the main loop.
    Trigger makeTrigger(const QString &line, bool down);

    QCoro::Task<void> handleKeyDown();
    QCoro::Task<void> handleKeyUp();
    QCoro::Task<void> finishRelease();
    QCoro::Task<void> runLiveStream();
    // A press while a transcription runs records nothing; the panel shows
    // "Transcribing..." over the previous dictation's text while it is held.
    void showStillTranscribing();
    void hideStillTranscribing();

    void setIsRecording(bool value);
    void setIsTranscribing(bool value);
    void setLastTranscription(const QString &text);
    void setLastError(const AppError &error);

    std::unique_ptr<IAudioRecorder> m_audioRecorder;
    std::unique_ptr<ITranscriptionService> m_whisperService;
    std::unique_ptr<IKeyboardMonitor> m_keyboardMonitor;
    std::unique_ptr<ISandboxKeyboardMonitor> m_sandboxKeyboardMonitor;
    std::unique_ptr<ITextInjector> m_textInjector;
    AppSettings &m_settings;
    std::unique_ptr<IUpdateManager> m_updateManager;
    std::unique_ptr<IStreamingOverlay> m_streamingOverlay;
    std::unique_ptr<ICopiedOverlay> m_copiedOverlay;
    std::shared_ptr<IGlobalShortcuts> m_shortcuts;
    std::shared_ptr<IAccessibilityTrust> m_trust;

    std::optional<QCoro::Task<void>> m_streamingTask;
    bool m_isRecording = false;
    bool m_isTranscribing = false;
    QString m_lastTranscription;
    std::optional<AppError> m_lastError;

    // Ordering of overlapping press and release handlers (see AppState.cpp).
    bool m_recorderStarting = false;
    bool m_releaseDeferred = false;
    bool m_releaseInProgress = false;

    // The live text of the latest release, and whether a press during its
    // transcription shows it.
    std::pair<QString, QString> m_lastLiveText;
    bool m_isShowingStillTranscribing = false;
};
