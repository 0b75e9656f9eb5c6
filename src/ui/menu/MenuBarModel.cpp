#include "MenuBarModel.h"

#include "AppSettings.h"
#include "IAppState.h"
#include "IPermissions.h"
#include "ITranscriptionService.h"
#include "IUpdateManager.h"
#include "WhisperModel.h"

#include <QMetaObject>

namespace {

// A model's display name from its raw value (the raw value when unknown).
QString displayNameOf(const QString &rawValue)
{
    const std::optional<WhisperModel> model = WhisperModel::fromRawValue(rawValue);
    return model ? model->displayName() : rawValue;
}

} // namespace

MenuBarModel::MenuBarModel(IAppState *appState, IPermissions *permissions, QObject *parent)
    : QObject(parent)
    , m_appState(appState)
    , m_permissions(permissions)
{
    // Permission checks are polled: the desktop announces no change of them.
    m_poll.setTimerType(Qt::PreciseTimer);
    m_poll.setInterval(pollIntervalMs);
    connect(&m_poll, &QTimer::timeout, this, &MenuBarModel::pollPermissions);
    // The microphone status becomes known in the background; while the menu
    // is shown it follows at once instead of on the next poll.
    if (m_permissions) {
        connect(m_permissions, &IPermissions::microphoneChanged, this, [this] {
            if (m_poll.isActive())
                setHasMicrophonePermission(microphoneGranted());
        });
    }
    watchComponents();
    refresh();
}

MenuBarModel::~MenuBarModel() = default;

void MenuBarModel::watchComponents()
{
    if (!m_appState)
        return;
    for (auto changed : {&IAppState::isRecordingChanged, &IAppState::isTranscribingChanged,
                         &IAppState::lastTranscriptionChanged, &IAppState::isModelRetryScheduledChanged})
        connect(m_appState, changed, this, &MenuBarModel::refresh);
    m_service = m_appState->whisperService();
    if (m_service) {
        for (auto changed : {&ITranscriptionService::isStreamingChanged, &ITranscriptionService::isLoadingChanged,
                             &ITranscriptionService::loadingProgressChanged,
                             &ITranscriptionService::loadingStatusChanged, &ITranscriptionService::isModelLoadedChanged,
                             &ITranscriptionService::loadErrorChanged, &ITranscriptionService::currentModelChanged})
            connect(m_service, changed, this, &MenuBarModel::refresh);
    }
    m_updates = m_appState->updateManager();
    if (m_updates)
        connect(m_updates, &IUpdateManager::canCheckForUpdatesChanged, this, &MenuBarModel::refresh);
    m_settings = m_appState->settings();
    if (m_settings)
        connect(m_settings, &AppSettings::whisperModelChanged, this, &MenuBarModel::refresh);
}

void MenuBarModel::refresh()
{
    StatusLine::Inputs in;
    if (m_appState) {
        in.isRecording = m_appState->isRecording();
        in.isTranscribing = m_appState->isTranscribing();
    }
    QString failed;
    QString current;
    if (m_service) {
        in.isStreaming = m_service->isStreaming();
        in.isLoading = m_service->isLoading();
        in.loadingProgress = m_service->loadingProgress();
        in.loadingStatus = m_service->loadingStatus();
        in.isModelLoaded = m_service->isModelLoaded();
        in.loadError = m_service->loadError();
        failed = m_service->failedModel();
        current = m_service->currentModelName();
    }

    ModelNotes notes;
    if (!in.loadError.isEmpty()) {
        notes.problem = (failed.isEmpty() ? QStringLiteral("The model") : displayNameOf(failed))
            + QStringLiteral(" could not be loaded: ") + in.loadError;
        if (m_appState && m_appState->isModelRetryScheduled())
            notes.problem += QStringLiteral(" Wispel tries again by itself.");
        notes.canRetry = !in.isLoading;
    }
    const QString selected = m_settings ? m_settings->whisperModelRawValue() : QString();
    if (!current.isEmpty() && !selected.isEmpty() && current != selected)
        notes.inUse = QStringLiteral("Using %1 until %2 is ready").arg(displayNameOf(current), displayNameOf(selected));

    const StatusLine status = StatusLine::choose(in);
    const QString last = m_appState ? m_appState->lastTranscription() : QString();
    const bool canCheck = m_updates && m_updates->canCheckForUpdates();
    if (status == m_status && last == m_lastTranscription && canCheck == m_canCheckForUpdates && notes == m_model)
        return;
    m_status = status;
    m_lastTranscription = last;
    m_canCheckForUpdates = canCheck;
    m_model = notes;
    emit displayChanged();
}

QString MenuBarModel::statusEffect() const
{
    switch (m_status.effect) {
    case StatusLine::Effect::variableColor:
        return QStringLiteral("variableColor");
    case StatusLine::Effect::pulse:
        return QStringLiteral("pulse");
    case StatusLine::Effect::none:
        break;
    }
    return QString();
}

QString MenuBarModel::hintText() const
{
    return QStringLiteral("Hold Right Super to record");
}

QString MenuBarModel::microphoneSymbol() const
{
    return m_hasMicrophonePermission ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("xmark.circle.fill");
}

QColor MenuBarModel::microphoneColor() const
{
    return StatusLine::colour(m_hasMicrophonePermission ? QStringLiteral("green") : QStringLiteral("red"));
}

QString MenuBarModel::accessibilityLabel() const
{
    return m_hasAccessibilityPermission ? QStringLiteral("Auto-paste") : QStringLiteral("Clipboard mode");
}

QString MenuBarModel::accessibilitySymbol() const
{
    return m_hasAccessibilityPermission ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("doc.on.clipboard");
}

QColor MenuBarModel::accessibilityColor() const
{
    return StatusLine::colour(m_hasAccessibilityPermission ? QStringLiteral("green") : QStringLiteral("orange"));
}

QString MenuBarModel::accessibilityButtonText() const
{
    return m_hasAccessibilityPermission ? QStringLiteral("Auto-Paste On") : QStringLiteral("Enable Auto-Paste");
}

bool MenuBarModel::microphoneGranted() const
{
    return m_permissions && m_permissions->isMicrophoneAuthorized();
}

bool MenuBarModel::accessibilityTrusted() const
{
    return m_permissions && m_permissions->isAccessibilityTrusted();
}

void MenuBarModel::setHasMicrophonePermission(bool value)
{
    if (m_hasMicrophonePermission == value)
        return;
    m_hasMicrophonePermission = value;
    emit hasMicrophonePermissionChanged();
}

void MenuBarModel::setHasAccessibilityPermission(bool value)
{
    if (m_hasAccessibilityPermission == value)
        return;
    m_hasAccessibilityPermission = value;
    emit hasAccessibilityPermissionChanged();
}

void MenuBarModel::retryKeyboardMonitoring()
{
    if (m_appState)
        m_appState->retryKeyboardMonitoring();
}

void MenuBarModel::viewAppeared()
{
    setHasMicrophonePermission(microphoneGranted());
    setHasAccessibilityPermission(accessibilityTrusted());
    m_poll.start();
}

void MenuBarModel::viewDisappeared()
{
    m_poll.stop();
}

void MenuBarModel::pollPermissions()
{
    const bool trusted = accessibilityTrusted();
    const bool microphone = microphoneGranted();
    if (trusted != m_hasAccessibilityPermission) {
        setHasAccessibilityPermission(trusted);
        // Only a grant is worth a retry; a revocation just updates the flag.
        if (trusted)
            retryKeyboardMonitoring();
    }
    setHasMicrophonePermission(microphone);
}

void MenuBarModel::requestMicrophone()
{
    runMicrophoneRequest();
}

QCoro::Task<void> MenuBarModel::runMicrophoneRequest()
{
    QPointer<MenuBarModel> self(this);
    if (m_permissions) {
        QCoro::Task<bool> request = m_permissions->requestMicrophoneAccess();
        co_await request;
    }
    if (!self)
        co_return;
    self->setHasMicrophonePermission(self->microphoneGranted());
}

void MenuBarModel::enableAutoPaste()
{
    if (m_hasAccessibilityPermission)
        return;
    // The answer is left to the periodic refresh.
    if (m_permissions)
        m_permissions->requestAccessibilityPermission();
}

void MenuBarModel::refreshPermissions()
{
    setHasMicrophonePermission(microphoneGranted());
    setHasAccessibilityPermission(accessibilityTrusted());
    if (m_hasAccessibilityPermission)
        retryKeyboardMonitoring();
}

void MenuBarModel::openSettings()
{
    emit settingsRequested();
    // Brought forward on a later turn, once the settings window exists.
    QPointer<MenuBarModel> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self)
                emit self->activationRequested();
        },
        Qt::QueuedConnection);
}

void MenuBarModel::checkForUpdates()
{
    if (m_updates)
        m_updates->checkForUpdates();
}

void MenuBarModel::retryModel()
{
    if (m_appState)
        m_appState->retryModelLoad();
}

void MenuBarModel::quit()
{
    emit quitRequested();
}
