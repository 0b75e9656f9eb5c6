#include "AppState.h"

#include "Diagnostics.h"

#include <QMetaObject>
#include <tuple>

#include <algorithm>

// Overlapping press and release handlers
// --------------------------------------
// A press and a release can overlap where the handlers wait. The order chosen:
//  * A release that arrives while the press still waits for the recorder to
//    start is deferred: it is remembered, and the press handler performs it as
//    soon as the recorder start has finished (successfully or not), without
//    starting the live stream. The recorder is therefore always stopped and
//    its file transcribed and deleted; no recording keeps running.
//  * A press that arrives while a release is still stopping the stream or the
//    recorder (before `isTranscribing` is raised) is refused, exactly like a
//    press during a transcription, so the recorder is never restarted before
//    the previous file has been taken.
// Both flags stay false/true exactly as observed by the views otherwise.
//
// Every awaited task is first stored in a named variable: this compiler
// destroys some temporaries of a co_await full-expression twice.
//
// When things go wrong
// --------------------
//  * A model load that fails for a passing reason (the network, the server)
//    is tried again by itself after 2 s, 4 s, ... at most a minute; a new
//    selection or Retry starts over. The model that worked keeps serving
//    meanwhile (the service keeps it).
//  * A press that cannot come to anything (no model yet, or no microphone)
//    says so in the live-text panel instead of "Listening...".
//  * A recording released while no model serves yet but one is on its way is
//    kept, and transcribed once the model is ready; its text is left on the
//    clipboard with the "Copied!" panel, since the focus may have moved.

namespace {
const QString kTag = QStringLiteral("[Talvio] ");

void say(const QString &message)
{
    Diagnostics::print(kTag + message);
}

// The text as it is handed over: with `addSpace`, one space follows it so that
// the next dictation does not run into it; a text that already ends in
// whitespace gets no second one.
QString deliveredText(const QString &text, bool addSpace)
{
    if (!addSpace || text.isEmpty() || text.back().isSpace())
        return text;
    return text + QLatin1Char(' ');
}
} // namespace

AppState::AppState(ComponentFactory &factory, QObject *parent)
    : IAppState(parent)
    , m_audioRecorder(factory.createAudioRecorder())
    , m_whisperService(factory.createWhisperService())
    , m_keyboardMonitor(factory.createKeyboardMonitor())
    , m_sandboxKeyboardMonitor(factory.createSandboxKeyboardMonitor())
    , m_textInjector(factory.createTextInjector())
    , m_settings(factory.settings())
    , m_updateManager(factory.createUpdateManager())
    , m_streamingOverlay(factory.createStreamingOverlay())
    , m_copiedOverlay(factory.createCopiedOverlay())
    , m_shortcuts(factory.globalShortcuts())
    , m_trust(factory.accessibilityTrust())
    , m_notifications(factory.notificationPoster())
{
    connect(m_keyboardMonitor.get(), &IKeyboardMonitor::isMonitoringChanged, this,
            &AppState::hasAccessibilityUpgradeChanged);

    m_modelRetry.setSingleShot(true);
    connect(&m_modelRetry, &QTimer::timeout, this, [this] {
        emit isModelRetryScheduledChanged();
        runModelRetry();
    });
    connect(m_whisperService.get(), &ITranscriptionService::modelStateChanged, this, [this] {
        if (m_isRecording)
            updateOverlayNotice();
        if (m_whisperService->isModelLoaded() && !m_pendingRecordings.isEmpty())
            deliverPendingSoon();
    });

    const QString name = QString::fromLatin1(AppSettings::pushToTalkShortcutName);
    m_shortcuts->onKeyDown(name, makeTrigger(QStringLiteral("Shortcut key DOWN!"), true));
    m_shortcuts->onKeyUp(name, makeTrigger(QStringLiteral("Shortcut key UP!"), false));
    std::tie(m_externalDown, m_externalUp) = makeTriggerCallbacks();
}

AppState::~AppState() = default;

bool AppState::hasAccessibilityUpgrade() const
{
    return m_keyboardMonitor->isMonitoring();
}

AppState::Trigger AppState::makeTrigger(const QString &line, bool down)
{
    QPointer<AppState> self(this);
    return [self, line, down] {
        say(line);
        if (!self)
            return;
        // The handler runs as its own task on a later turn of the main loop,
        // never inside the event delivery (which may come from any thread).
        QMetaObject::invokeMethod(
            self.data(),
            [self, down] {
                if (!self)
                    return;
                if (down)
                    self->handleKeyDown();
                else
                    self->handleKeyUp();
            },
            Qt::QueuedConnection);
    };
}

void AppState::triggerDown()
{
    m_externalDown();
}

void AppState::triggerUp()
{
    m_externalUp();
}

std::pair<AppState::Trigger, AppState::Trigger> AppState::makeTriggerCallbacks()
{
    return {makeTrigger(QStringLiteral("Key DOWN detected!"), true),
            makeTrigger(QStringLiteral("Key UP detected!"), false)};
}

// --- start-up -------------------------------------------------------------

QCoro::Task<void> AppState::initialize()
{
    say(QStringLiteral("Initializing..."));
    QCoro::Task<void> services = startServices();
    co_await services;
}

QCoro::Task<void> AppState::startServices()
{
    QPointer<AppState> self(this);

    const QString name = QString::fromLatin1(AppSettings::pushToTalkShortcutName);
    if (const auto shortcut = m_shortcuts->shortcut(name))
        say(QStringLiteral("Custom push-to-talk shortcut: ") + m_shortcuts->displayText(*shortcut));
    else
        say(QStringLiteral("Using default: Right Command key (hold to record)"));

    setupKeyboardMonitoring();

    m_textInjector->onClipboardCopy = [self] {
        if (self)
            self->m_copiedOverlay->show();
    };

    QCoro::Task<void> load = loadSelectedModel(QStringLiteral("Loading Whisper model: "),
                                                QStringLiteral("Model loaded successfully"),
                                                QStringLiteral("Failed to load model: "));
    co_await load;
}

QCoro::Task<void> AppState::loadSelectedModel(QString startLine, QString successLine, QString failureLine)
{
    QPointer<AppState> self(this);
    const WhisperModel model = m_settings.whisperModel();
    const quint64 selection = m_modelSelection;
    say(startLine + model.rawValue());
    // The download and load run on worker threads inside the service; this
    // task only waits for them, so the main loop stays free.
    try {
        QCoro::Task<void> load = m_whisperService->loadModel(model);
        co_await load;
        if (!self)
            co_return;
        say(successLine);
        if (selection == m_modelSelection)
            m_modelRetryAttempt = 0;
    } catch (...) {
        const AppError error = AppError::fromCurrentException();
        if (!self)
            co_return;
        setLastError(error);
        say(failureLine + error.text());
        // Only the failure of what is still selected counts: a later
        // selection has its own load.
        if (selection != m_modelSelection || !(m_settings.whisperModel() == model) || error.isCancellation())
            co_return;
        // Told once per selection, not on every automatic retry.
        if (m_modelRetryAttempt == 0)
            notifyModelFailure(model, error);
        if (isPassingFailure(error))
            scheduleModelRetry();
    }
}

bool AppState::isPassingFailure(const AppError &error)
{
    if (error.domain() != QLatin1String("ModelDownloaderError"))
        return false;
    static const QStringList passing{QStringLiteral("networkError"), QStringLiteral("serverError"),
                                     QStringLiteral("sizeMismatch"), QStringLiteral("checksumMismatch")};
    return passing.contains(error.caseName());
}

int AppState::defaultModelRetryDelay(int attempt)
{
    constexpr int first = 2000;
    constexpr int cap = 60000;
    const int doublings = std::clamp(attempt - 1, 0, 16);
    return int(std::min<qint64>(qint64(first) << doublings, cap));
}

void AppState::scheduleModelRetry()
{
    ++m_modelRetryAttempt;
    const int delay = std::max(0, m_retryDelay ? m_retryDelay(m_modelRetryAttempt) : defaultModelRetryDelay(m_modelRetryAttempt));
    say(QStringLiteral("Retrying model download in %1 s").arg(QString::number(delay / 1000.0)));
    const bool wasActive = m_modelRetry.isActive();
    m_modelRetry.start(delay);
    if (!wasActive)
        emit isModelRetryScheduledChanged();
}

void AppState::cancelModelRetry()
{
    m_modelRetryAttempt = 0;
    if (!m_modelRetry.isActive())
        return;
    m_modelRetry.stop();
    emit isModelRetryScheduledChanged();
}

void AppState::runModelRetry()
{
    loadSelectedModel(QStringLiteral("Retrying model download: "), QStringLiteral("Model reloaded successfully"),
                      QStringLiteral("Failed to reload model: "));
}

void AppState::notifyModelFailure(WhisperModel model, const AppError &error)
{
    if (!m_notifications || !m_settings.showNotifications())
        return;
    m_notifications->post(QStringLiteral("Wispel"), QStringLiteral("%1 could not be loaded: %2")
                                                        .arg(model.displayName(), error.description()));
}

void AppState::setupKeyboardMonitoring()
{
    auto [onDown, onUp] = makeTriggerCallbacks();
    m_sandboxKeyboardMonitor->onKeyDown = onDown;
    m_sandboxKeyboardMonitor->onKeyUp = onUp;
    m_sandboxKeyboardMonitor->startMonitoring();
    say(QStringLiteral("Sandbox keyboard monitor started (no permissions required)"));

    if (m_trust->isProcessTrusted()) {
        say(QStringLiteral("Accessibility already granted, upgrading to CGEvent tap..."));
        upgradeToEventTap(onDown, onUp);
    } else {
        say(QStringLiteral("Running in clipboard-only mode (no accessibility)"));
    }
}

void AppState::upgradeToEventTap(Trigger onDown, Trigger onUp)
{
    m_keyboardMonitor->onKeyDown = onDown;
    m_keyboardMonitor->onKeyUp = onUp;

    QPointer<AppState> self(this);
    m_keyboardMonitor->onTapDisabled = [self, onDown, onUp] {
        say(QStringLiteral("CGEvent tap was disabled by system — restarting sandbox monitor"));
        if (!self)
            return;
        self->m_sandboxKeyboardMonitor->onKeyDown = onDown;
        self->m_sandboxKeyboardMonitor->onKeyUp = onUp;
        self->m_sandboxKeyboardMonitor->startMonitoring();
    };

    try {
        m_keyboardMonitor->startMonitoring();
    } catch (...) {
        const AppError error = AppError::fromCurrentException();
        if (error.domain() == QLatin1String("KeyboardMonitorError")
            && error.caseName() == QLatin1String("accessibilityPermissionStale"))
            say(QStringLiteral("Stale TCC entry — continuing with sandbox monitor (works fine)"));
        else
            say(QStringLiteral("CGEvent tap failed (") + error.text() + QStringLiteral("), continuing with sandbox monitor"));
        return;
    }
    m_sandboxKeyboardMonitor->stopMonitoring();
    say(QStringLiteral("Upgraded to CGEvent tap, sandbox monitor stopped"));
}

void AppState::retryKeyboardMonitoring()
{
    say(QStringLiteral("Retrying keyboard monitoring (accessibility upgrade)..."));
    const bool trusted = m_trust->isProcessTrusted();
    say(QStringLiteral("Accessibility permission: ") + (trusted ? QStringLiteral("true") : QStringLiteral("false")));
    if (m_keyboardMonitor->isMonitoring()) {
        say(QStringLiteral("Already using CGEvent tap"));
        return;
    }
    if (m_trust->isProcessTrusted()) {
        auto [onDown, onUp] = makeTriggerCallbacks();
        upgradeToEventTap(onDown, onUp);
    } else {
        say(QStringLiteral("Accessibility not granted yet"));
    }
}

QCoro::Task<void> AppState::reloadModel()
{
    // A new selection: whatever was pending for the earlier one is off.
    ++m_modelSelection;
    cancelModelRetry();
    QCoro::Task<void> load = loadSelectedModel(QStringLiteral("Reloading model: "),
                                                QStringLiteral("Model reloaded successfully"),
                                                QStringLiteral("Failed to reload model: "));
    co_await load;
}

void AppState::startReloadModel()
{
    reloadModel();
}

void AppState::retryModelLoad()
{
    reloadModel();
}

// --- the push-to-talk cycle -------------------------------------------------

QCoro::Task<void> AppState::handleKeyDown()
{
    if (m_isTranscribing && !m_isRecording) {
        showStillTranscribing();
        co_return;
    }
    if (m_isRecording || m_isTranscribing || m_releaseInProgress)
        co_return;
    QPointer<AppState> self(this);

    setIsRecording(true);
    m_microphoneNotice.clear();
    m_streamingOverlay->textModel()->setIsTranscribing(false);
    m_streamingOverlay->show(!m_trust->isProcessTrusted());
    updateOverlayNotice();

    m_recorderStarting = true;
    try {
        QCoro::Task<void> starting = m_audioRecorder->startRecording();
        co_await starting;
    } catch (...) {
        const AppError error = AppError::fromCurrentException();
        if (!self)
            co_return;
        say(QStringLiteral("Failed to start audio recorder: ") + error.text());
        if (!error.isCancellation()) {
            m_microphoneNotice = error.caseName() == QLatin1String("soundServerUnavailable")
                ? QStringLiteral("No sound server is running\nNothing is being recorded")
                : QStringLiteral("No microphone available\nNothing is being recorded");
            if (m_isRecording)
                updateOverlayNotice();
        }
    }
    if (!self)
        co_return;
    m_recorderStarting = false;

    if (m_releaseDeferred) {
        // The key went up while the recorder was starting: release now.
        m_releaseDeferred = false;
        QCoro::Task<void> release = finishRelease();
        co_await release;
        co_return;
    }
    m_streamingTask = runLiveStream();
}

QCoro::Task<void> AppState::runLiveStream()
{
    QPointer<AppState> self(this);
    if (!self)
        co_return;
    ITranscriptionService *service = m_whisperService.get();
    const TranscriptionLanguage language = m_settings.language();
    const bool translate = m_settings.translateToEnglish();
    ITranscriptionService::StreamUpdate onUpdate = [self](const QString &confirmed, const QString &unconfirmed) {
        if (!self)
            return;
        StreamingTextModel *model = self->m_streamingOverlay->textModel();
        model->setConfirmedText(confirmed);
        model->setUnconfirmedText(unconfirmed);
    };
    try {
        QCoro::Task<void> stream = service->startStreaming(language, translate, std::move(onUpdate));
        co_await stream;
    } catch (...) {
        const AppError error = AppError::fromCurrentException();
        if (error.isCancellation())
            co_return;
        say(QStringLiteral("Streaming UI failed (audio still recording): ") + error.text());
    }
}

QCoro::Task<void> AppState::handleKeyUp()
{
    if (!m_isRecording) {
        hideStillTranscribing();
        co_return;
    }
    if (m_recorderStarting) {
        // Performed by handleKeyDown once the recorder start has finished.
        m_releaseDeferred = true;
        co_return;
    }
    QCoro::Task<void> release = finishRelease();
    co_await release;
}

QCoro::Task<void> AppState::finishRelease()
{
    QPointer<AppState> self(this);
    m_releaseInProgress = true;
    setIsRecording(false);

    if (m_whisperService->isStreaming()) {
        QCoro::Task<void> stopping = m_whisperService->stopStreaming();
        co_await stopping;
        if (!self)
            co_return;
    }
    // Not cancelled: the task ends by itself once its stream has completed.
    m_streamingTask.reset();
    const StreamingTextModel *live = m_streamingOverlay->textModel();
    m_lastLiveText = {live->confirmedText(), live->unconfirmedText()};
    m_streamingOverlay->hide();

    const std::optional<QUrl> url = m_audioRecorder->stopRecording();
    if (!url) {
        say(QStringLiteral("No recording URL available"));
        m_releaseInProgress = false;
        co_return;
    }

    if (isWaitingForModel()) {
        // Kept for the model on its way; transcribed once it is ready.
        m_pendingRecordings.append({*url, m_settings.language(), m_settings.translateToEnglish()});
        emit pendingRecordingCountChanged();
        say(QStringLiteral("Model not ready yet, recording kept until it is loaded"));
        m_releaseInProgress = false;
        co_return;
    }

    setIsTranscribing(true);
    m_releaseInProgress = false;
    try {
        const QUrl file = *url;
        const TranscriptionLanguage language = m_settings.language();
        const bool translate = m_settings.translateToEnglish();
        QCoro::Task<QString> transcription = m_whisperService->transcribe(file, language, translate);
        const QString text = co_await transcription;
        if (!self)
            co_return;
        if (!text.isEmpty()) {
            setLastTranscription(text);
            const QString delivered = deliveredText(text, m_settings.addSpaceAfterDictation());
            if (m_trust->isProcessTrusted())
                m_textInjector->injectText(delivered);
            else
                m_textInjector->copyToClipboard(delivered);
        }
    } catch (...) {
        const AppError error = AppError::fromCurrentException();
        if (!self)
            co_return;
        setLastError(error);
        say(QStringLiteral("Transcription failed: ") + error.text());
    }
    m_audioRecorder->deleteRecording(*url);
    setIsTranscribing(false);
    hideStillTranscribing();
    if (!m_pendingRecordings.isEmpty())
        deliverPendingSoon();
}

// --- when no model or no microphone serves ----------------------------------

bool AppState::isWaitingForModel() const
{
    if (m_whisperService->isModelLoaded())
        return false;
    return m_whisperService->isLoading() || m_modelRetry.isActive() || !m_whisperService->loadError().isEmpty();
}

QString AppState::overlayNotice() const
{
    if (!m_microphoneNotice.isEmpty())
        return m_microphoneNotice;
    if (m_whisperService->isModelLoaded())
        return QString();
    if (m_whisperService->isLoading()) {
        const double progress = std::clamp(m_whisperService->loadingProgress(), 0.0, 1.0);
        if (progress < 1.0)
            return QStringLiteral("Downloading model… %1%\nYour words are kept until it is ready")
                .arg(int(progress * 100.0));
        return QStringLiteral("Loading model…\nYour words are kept until it is ready");
    }
    if (m_modelRetry.isActive() || !m_whisperService->loadError().isEmpty())
        return QStringLiteral("Model failed to load\nYour words are kept; see the Wispel menu");
    return QString();
}

void AppState::updateOverlayNotice()
{
    m_streamingOverlay->textModel()->setNotice(overlayNotice());
}

void AppState::deliverPendingSoon()
{
    QPointer<AppState> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self)
                self->deliverPendingRecordings();
        },
        Qt::QueuedConnection);
}

QCoro::Task<void> AppState::deliverPendingRecordings()
{
    // Only from Idle: the flags keep their meaning, and a press meanwhile is
    // refused as during any transcription.
    if (m_deliveringPending || m_pendingRecordings.isEmpty() || !m_whisperService->isModelLoaded() || m_isRecording
        || m_isTranscribing || m_releaseInProgress || m_recorderStarting)
        co_return;
    QPointer<AppState> self(this);
    m_deliveringPending = true;
    setIsTranscribing(true);
    QStringList texts;
    while (!m_pendingRecordings.isEmpty()) {
        const PendingRecording pending = m_pendingRecordings.takeFirst();
        emit pendingRecordingCountChanged();
        // Adds the text, or reports the failure and goes on with the next.
        QCoro::Task<void> transcription = transcribeKept(pending.url, pending.language, pending.translate, &texts);
        co_await transcription;
        if (!self)
            co_return;
        m_audioRecorder->deleteRecording(pending.url);
    }
    if (!texts.isEmpty()) {
        // One clipboard text for all of them, so none is overwritten.
        const QString text = texts.join(QLatin1Char(' '));
        setLastTranscription(text);
        m_textInjector->copyToClipboard(deliveredText(text, m_settings.addSpaceAfterDictation()));
    }
    m_deliveringPending = false;
    setIsTranscribing(false);
    hideStillTranscribing();
}

QCoro::Task<void> AppState::transcribeKept(QUrl url, TranscriptionLanguage language, bool translate, QStringList *texts)
{
    QPointer<AppState> self(this);
    try {
        QCoro::Task<QString> transcription = m_whisperService->transcribe(url, language, translate);
        const QString text = co_await transcription;
        if (self && !text.isEmpty())
            texts->append(text);
    } catch (...) {
        const AppError error = AppError::fromCurrentException();
        if (self) {
            setLastError(error);
            say(QStringLiteral("Transcription failed: ") + error.text());
        }
    }
}

void AppState::showStillTranscribing()
{
    if (m_isShowingStillTranscribing)
        return;
    m_isShowingStillTranscribing = true;
    m_streamingOverlay->show(!m_trust->isProcessTrusted());
    StreamingTextModel *model = m_streamingOverlay->textModel();
    model->setIsTranscribing(true);
    model->setConfirmedText(m_lastLiveText.first);
    model->setUnconfirmedText(m_lastLiveText.second);
}

void AppState::hideStillTranscribing()
{
    if (!m_isShowingStillTranscribing)
        return;
    m_isShowingStillTranscribing = false;
    m_streamingOverlay->hide();
}

// --- observable fields ------------------------------------------------------

void AppState::setIsRecording(bool value)
{
    if (m_isRecording == value)
        return;
    m_isRecording = value;
    emit isRecordingChanged();
}

void AppState::setIsTranscribing(bool value)
{
    if (m_isTranscribing == value)
        return;
    m_isTranscribing = value;
    emit isTranscribingChanged();
}

void AppState::setLastTranscription(const QString &text)
{
    if (m_lastTranscription == text)
        return;
    m_lastTranscription = text;
    emit lastTranscriptionChanged();
}

void AppState::setLastError(const AppError &error)
{
    if (m_lastError && *m_lastError == error)
        return;
    m_lastError = error;
    emit lastErrorChanged();
}
