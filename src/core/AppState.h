#pragma once

#include "AppError.h"
#include "ComponentFactory.h"
#include "IAppState.h"
#include "TranscriptionLanguage.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QCoroTask>
#include <functional>
#include <memory>
#include <optional>

// The dictation controller: owns every component and runs the push-to-talk
// cycle (press → record + live preview, release → transcribe → deliver).
class AppState : public IAppState {
    Q_OBJECT
    Q_PROPERTY(QString lastError READ lastErrorText NOTIFY lastErrorChanged)
    Q_PROPERTY(QString lastErrorDescription READ lastErrorDescription NOTIFY lastErrorChanged)
    Q_PROPERTY(bool hasAccessibilityUpgrade READ hasAccessibilityUpgrade NOTIFY hasAccessibilityUpgradeChanged)
    Q_PROPERTY(AppSettings *settings READ settings CONSTANT)
    // Recordings kept until a model is ready to transcribe them.
    Q_PROPERTY(int pendingRecordingCount READ pendingRecordingCount NOTIFY pendingRecordingCountChanged)

public:
    explicit AppState(ComponentFactory &factory, QObject *parent = nullptr);
    ~AppState() override;

    // Start-up: trigger report, key monitoring, then the model load.
    QCoro::Task<void> initialize();
    // Loads the model currently selected in the settings.
    QCoro::Task<void> reloadModel();
    // Tries the upgrade to the privileged key monitor again.
    Q_INVOKABLE void retryKeyboardMonitoring() override;
    // For the views: starts reloadModel without waiting for it.
    Q_INVOKABLE void startReloadModel();
    // The views' Retry after a failed model load: loads the selected model
    // now, as a new selection does.
    Q_INVOKABLE void retryModelLoad() override;

    // Wait before the n-th automatic retry (n from 1) of a download that
    // failed for a passing reason, in milliseconds.
    using RetryDelay = std::function<int(int attempt)>;
    // 2 s, 4 s, 8 s, ... at most a minute.
    static int defaultModelRetryDelay(int attempt);
    // Tests wait less.
    void setModelRetryDelay(RetryDelay delay) { m_retryDelay = std::move(delay); }
    bool isModelRetryScheduled() const override { return m_modelRetry.isActive(); }
    int modelRetryInterval() const { return m_modelRetry.interval(); }
    int pendingRecordingCount() const { return int(m_pendingRecordings.size()); }

    // The trigger key's down and up for sources other than the key monitors
    // (the control interface, the desktop's global shortcut): the same lines,
    // checks and handling as a press and a release of the key.
    void triggerDown();
    void triggerUp();
    // Whether a press now would start a dictation (not recording, not
    // transcribing, no release still stopping the recorder).
    bool acceptsPress() const { return !m_isRecording && !m_isTranscribing && !m_releaseInProgress; }

    bool isRecording() const override { return m_isRecording; }
    bool isTranscribing() const override { return m_isTranscribing; }
    QString lastTranscription() const override { return m_lastTranscription; }
    const std::optional<AppError> &lastError() const { return m_lastError; }
    QString lastErrorText() const { return m_lastError ? m_lastError->text() : QString(); }
    QString lastErrorDescription() const { return m_lastError ? m_lastError->description() : QString(); }
    bool hasAccessibilityUpgrade() const;

    IAudioRecorder *audioRecorder() const { return m_audioRecorder.get(); }
    ITranscriptionService *whisperService() const override { return m_whisperService.get(); }
    IKeyboardMonitor *keyboardMonitor() const { return m_keyboardMonitor.get(); }
    ISandboxKeyboardMonitor *sandboxKeyboardMonitor() const { return m_sandboxKeyboardMonitor.get(); }
    ITextInjector *textInjector() const { return m_textInjector.get(); }
    AppSettings *settings() const override { return &m_settings; }
    IUpdateManager *updateManager() const override { return m_updateManager.get(); }

signals:
    void lastErrorChanged();
    void hasAccessibilityUpgradeChanged();
    void pendingRecordingCountChanged();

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

    // Model failures: the automatic retry and the notification.
    static bool isPassingFailure(const AppError &error);
    void scheduleModelRetry();
    void cancelModelRetry();
    void runModelRetry();
    void notifyModelFailure(WhisperModel model, const AppError &error);
    // What the live-text panel says instead of "Listening..." when nothing
    // can come of the press; empty when all is well.
    QString overlayNotice() const;
    void updateOverlayNotice();
    // No model serves yet, but one is on its way (loading, or to be retried):
    // recordings are kept for it.
    bool isWaitingForModel() const;
    // Transcribes the kept recordings once a model serves and the cycle is
    // idle; their text goes to the clipboard (the focus may have moved).
    void deliverPendingSoon();
    QCoro::Task<void> deliverPendingRecordings();
    // Adds one kept recording's text to `texts`; a failure is reported instead.
    QCoro::Task<void> transcribeKept(QUrl url, TranscriptionLanguage language, bool translate, QStringList *texts);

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
    std::shared_ptr<INotificationPoster> m_notifications;

    Trigger m_externalDown;
    Trigger m_externalUp;

    std::optional<QCoro::Task<void>> m_streamingTask;
    bool m_isRecording = false;
    bool m_isTranscribing = false;
    QString m_lastTranscription;
    std::optional<AppError> m_lastError;

    // Ordering of overlapping press and release handlers (see AppState.cpp).
    bool m_recorderStarting = false;
    bool m_releaseDeferred = false;
    bool m_releaseInProgress = false;

    // Automatic retry of the selected model's download.
    QTimer m_modelRetry;
    int m_modelRetryAttempt = 0;
    RetryDelay m_retryDelay = defaultModelRetryDelay;
    // Raised by every new selection (and Retry): a late failure of an
    // earlier load schedules nothing.
    quint64 m_modelSelection = 0;

    // Why the recorder of the current press could not start (empty: it did).
    QString m_microphoneNotice;

    struct PendingRecording {
        QUrl url;
        TranscriptionLanguage language = TranscriptionLanguage::english;
        bool translate = false;
    };
    QList<PendingRecording> m_pendingRecordings;
    bool m_deliveringPending = false;
    // The live text of the latest release, and whether a press during its
    // transcription shows it.
    std::pair<QString, QString> m_lastLiveText;
    bool m_isShowingStillTranscribing = false;
};
