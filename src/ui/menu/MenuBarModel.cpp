#include "MenuBarModel.h"

#include "IUpdateManager.h"
#include "ITranscriptionService.h"
#include "ObservedProperties.h"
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

MenuBarModel::MenuBarModel(QObject *appState, MenuBarEnvironment environment, QObject *parent)
    : QObject(parent)
    , m_env(std::move(environment))
{
    // Permission checks are polled: the desktop announces no change of them.
    m_poll.setTimerType(Qt::PreciseTimer);
    m_poll.setInterval(pollIntervalMs);
    connect(&m_poll, &QTimer::timeout, this, &MenuBarModel::pollPermissions);
    // The microphone status becomes known in the background; while the menu
    // is shown it follows at once instead of on the next poll.
    if (m_env.watchMicrophone) {
        m_env.watchMicrophone(this, [this] {
            if (m_poll.isActive())
                setHasMicrophonePermission(microphoneGranted());
        });
    }

    m_appState = new ObservedProperties(
        appState,
        {QStringLiteral("isRecording"), QStringLiteral("isTranscribing"), QStringLiteral("lastTranscription"),
         QStringLiteral("isModelRetryScheduled")},
        [this] { refresh(); }, this);
    watchComponents();
    refresh();
}

MenuBarModel::~MenuBarModel() = default;

void MenuBarModel::watchComponents()
{
    auto object = [this](const char *name) {
        return qvariant_cast<QObject *>(m_appState->value(name));
    };
    m_service = new ObservedProperties(
        object("whisperService"),
        {QStringLiteral("isStreaming"), QStringLiteral("isLoading"), QStringLiteral("loadingProgress"),
         QStringLiteral("loadingStatus"), QStringLiteral("isModelLoaded"), QStringLiteral("loadError"),
         QStringLiteral("failedModel"), QStringLiteral("currentModel")},
        [this] { refresh(); }, this);
    m_updates = new ObservedProperties(object("updateManager"), {QStringLiteral("canCheckForUpdates")},
                                       [this] { refresh(); }, this);
    m_settings = new ObservedProperties(object("settings"), {QStringLiteral("whisperModel")}, [this] { refresh(); },
                                        this);
}

void MenuBarModel::refresh()
{
    StatusLine::Inputs in;
    in.isRecording = m_appState->boolValue("isRecording");
    in.isTranscribing = m_appState->boolValue("isTranscribing");
    QVariant streaming = m_service->value("isStreaming");
    if (streaming.isValid()) {
        in.isStreaming = streaming.toBool();
    } else if (auto *service = qobject_cast<ITranscriptionService *>(m_service->target())) {
        in.isStreaming = service->isStreaming();
    }
    in.isLoading = m_service->boolValue("isLoading");
    in.loadingProgress = m_service->value("loadingProgress").toDouble();
    in.loadingStatus = m_service->value("loadingStatus").toString();
    in.isModelLoaded = m_service->boolValue("isModelLoaded");
    in.loadError = m_service->value("loadError").toString();

    ModelNotes notes;
    if (!in.loadError.isEmpty()) {
        const QString failed = m_service->value("failedModel").toString();
        notes.problem = (failed.isEmpty() ? QStringLiteral("The model") : displayNameOf(failed))
            + QStringLiteral(" could not be loaded: ") + in.loadError;
        if (m_appState->boolValue("isModelRetryScheduled"))
            notes.problem += QStringLiteral(" Wispel tries again by itself.");
        notes.canRetry = !in.isLoading;
    }
    const QString current = m_service->value("currentModel").toString();
    const QString selected = m_settings->value("whisperModel").toString();
    if (!current.isEmpty() && !selected.isEmpty() && current != selected)
        notes.inUse = QStringLiteral("Using %1 until %2 is ready").arg(displayNameOf(current), displayNameOf(selected));

    const StatusLine status = StatusLine::choose(in);
    const QString last = m_appState->value("lastTranscription").toString();
    const bool canCheck = m_updates->boolValue("canCheckForUpdates");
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
    return m_env.microphoneAuthorizationStatus
        && m_env.microphoneAuthorizationStatus() == MenuBarEnvironment::authorizedStatus;
}

bool MenuBarModel::accessibilityTrusted(bool prompt) const
{
    return m_env.isAccessibilityTrusted && m_env.isAccessibilityTrusted(prompt);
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
    if (QObject *state = m_appState->target())
        QMetaObject::invokeMethod(state, "retryKeyboardMonitoring");
}

void MenuBarModel::viewAppeared()
{
    setHasMicrophonePermission(microphoneGranted());
    setHasAccessibilityPermission(accessibilityTrusted(false));
    m_poll.start();
}

void MenuBarModel::viewDisappeared()
{
    m_poll.stop();
}

void MenuBarModel::pollPermissions()
{
    const bool trusted = accessibilityTrusted(false);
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
    if (m_env.requestMicrophoneAccess) {
        QCoro::Task<void> request = m_env.requestMicrophoneAccess();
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
    accessibilityTrusted(true);
}

void MenuBarModel::refreshPermissions()
{
    setHasMicrophonePermission(microphoneGranted());
    setHasAccessibilityPermission(accessibilityTrusted(false));
    if (m_hasAccessibilityPermission)
        retryKeyboardMonitoring();
}

void MenuBarModel::openSettings()
{
    if (m_env.openSettings)
        m_env.openSettings();
    // Brought forward on a later turn, once the settings window exists.
    QPointer<MenuBarModel> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self && self->m_env.activate)
                self->m_env.activate();
        },
        Qt::QueuedConnection);
}

void MenuBarModel::checkForUpdates()
{
    QObject *updates = m_updates->target();
    if (!updates)
        return;
    if (auto *manager = qobject_cast<IUpdateManager *>(updates))
        manager->checkForUpdates();
    else
        QMetaObject::invokeMethod(updates, "checkForUpdates");
}

void MenuBarModel::retryModel()
{
    if (QObject *state = m_appState->target())
        QMetaObject::invokeMethod(state, "retryModelLoad");
}

void MenuBarModel::quit()
{
    if (m_env.terminate)
        m_env.terminate();
}
