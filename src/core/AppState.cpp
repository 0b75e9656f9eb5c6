#include "AppState.h"

#include "Diagnostics.h"

#include <QMetaObject>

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
    : QObject(parent)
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
{
    connect(m_keyboardMonitor.get(), &IKeyboardMonitor::isMonitoringChanged, this,
            &AppState::hasAccessibilityUpgradeChanged);

    const QString name = QString::fromLatin1(AppSettings::pushToTalkShortcutName);
    m_shortcuts->onKeyDown(name, makeTrigger(QStringLiteral("Shortcut key DOWN!"), true));
    m_shortcuts->onKeyUp(name, makeTrigger(QStringLiteral("Shortcut key UP!"), false));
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
    say(startLine + model.rawValue());
    // The download and load run on worker threads inside the service; this
    // task only waits for them, so the main loop stays free.
    try {
        QCoro::Task<void> load = m_whisperService->loadModel(model);
        co_await load;
        if (self)
            say(successLine);
    } catch (...) {
        const AppError error = AppError::fromCurrentException();
        if (!self)
            co_return;
        setLastError(error);
        say(failureLine + error.text());
    }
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
    QCoro::Task<void> load = loadSelectedModel(QStringLiteral("Reloading model: "),
                                                QStringLiteral("Model reloaded successfully"),
                                                QStringLiteral("Failed to reload model: "));
    co_await load;
}

void AppState::startReloadModel()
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
    m_streamingOverlay->textModel()->setIsTranscribing(false);
    m_streamingOverlay->show(!m_trust->isProcessTrusted());

    m_recorderStarting = true;
    try {
        QCoro::Task<void> starting = m_audioRecorder->startRecording();
        co_await starting;
    } catch (...) {
        const AppError error = AppError::fromCurrentException();
        if (!self)
            co_return;
        say(QStringLiteral("Failed to start audio recorder: ") + error.text());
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
