#include "OnboardingViewModel.h"

#include "IAppState.h"
#include "ITranscriptionService.h"

#include <QPointer>

#include <cmath>

OnboardingViewModel::OnboardingViewModel(std::shared_ptr<IPermissions> permissions, QObject *parent)
    : QObject(parent)
    , m_permissions(std::move(permissions))
{
    m_watch.setInterval(watchIntervalMs);
    m_watch.setTimerType(Qt::PreciseTimer);
    connect(&m_watch, &QTimer::timeout, this, &OnboardingViewModel::watchTick);
    // Access found granted after the guide appeared (the first answer of the
    // sound server, or access given elsewhere) enables "Continue"; a later
    // change never takes the step back from the user.
    if (m_permissions) {
        connect(m_permissions.get(), &IPermissions::microphoneChanged, this, [this] {
            if (m_onScreen && microphoneAuthorized())
                setHasMicrophonePermission(true);
        });
        connect(m_permissions.get(), &IPermissions::deliveryChanged, this, &OnboardingViewModel::deliveryChanged);
    }
}

bool OnboardingViewModel::microphoneAuthorized() const
{
    return m_permissions && m_permissions->isMicrophoneAuthorized();
}

bool OnboardingViewModel::accessibilityTrusted() const
{
    return m_permissions && m_permissions->isAccessibilityTrusted();
}

void OnboardingViewModel::appear()
{
    m_onScreen = true;
    setHasMicrophonePermission(microphoneAuthorized());
    setHasAccessibilityPermission(accessibilityTrusted());
    restartWatch();
}

void OnboardingViewModel::disappear()
{
    m_onScreen = false;
    restartWatch();
}

void OnboardingViewModel::getStarted()
{
    setCurrentStep(1);
}

void OnboardingViewModel::continueToNext()
{
    if (!canContinue() || m_currentStep >= 3)
        return;
    setCurrentStep(m_currentStep + 1);
}

void OnboardingViewModel::back()
{
    if (m_currentStep == 1 || m_currentStep == 2)
        setCurrentStep(m_currentStep - 1);
}

void OnboardingViewModel::startUsing()
{
    emit completed();
}

void OnboardingViewModel::grantMicrophoneAccess()
{
    if (!m_permissions)
        return;
    QPointer<OnboardingViewModel> self(this);
    // The permissions stay alive for the answer even if the guide goes first.
    [](QPointer<OnboardingViewModel> self, std::shared_ptr<IPermissions> permissions) -> QCoro::Task<void> {
        QCoro::Task<bool> asking = permissions->requestMicrophoneAccess();
        const bool granted = co_await asking;
        if (self)
            self->setHasMicrophonePermission(granted);
    }(self, m_permissions);
}

void OnboardingViewModel::enableAccessibility()
{
    if (!m_permissions)
        return;
    m_permissions->requestAccessibilityPermission();
    m_permissions->openAccessibilitySettings();
}

void OnboardingViewModel::setCurrentStep(int step)
{
    if (m_currentStep == step)
        return;
    const bool couldContinue = canContinue();
    m_currentStep = step;
    emit currentStepChanged();
    if (couldContinue != canContinue())
        emit canContinueChanged();
    restartWatch();
}

void OnboardingViewModel::setHasMicrophonePermission(bool value)
{
    if (m_hasMicrophonePermission == value)
        return;
    const bool couldContinue = canContinue();
    m_hasMicrophonePermission = value;
    emit hasMicrophonePermissionChanged();
    if (couldContinue != canContinue())
        emit canContinueChanged();
}

void OnboardingViewModel::setHasAccessibilityPermission(bool value)
{
    if (m_hasAccessibilityPermission == value)
        return;
    m_hasAccessibilityPermission = value;
    emit hasAccessibilityPermissionChanged();
}

void OnboardingViewModel::restartWatch()
{
    const bool wasActive = m_watch.isActive();
    m_watch.stop();
    if (m_onScreen && m_currentStep == 2) {
        // Check at once; keep watching only while not yet trusted.
        setHasAccessibilityPermission(accessibilityTrusted());
        if (!m_hasAccessibilityPermission)
            m_watch.start();
    }
    if (wasActive != m_watch.isActive())
        emit isWatchingAccessibilityChanged();
}

void OnboardingViewModel::watchTick()
{
    if (!m_onScreen || m_currentStep != 2) {
        restartWatch();
        return;
    }
    setHasAccessibilityPermission(accessibilityTrusted());
    if (m_hasAccessibilityPermission) {
        m_watch.stop();
        emit isWatchingAccessibilityChanged();
    }
}

void OnboardingViewModel::setModelSource(IAppState *appState)
{
    if (m_service)
        disconnect(m_service, nullptr, this, nullptr);
    m_appState = appState;
    m_service = appState ? appState->whisperService() : nullptr;
    if (m_service) {
        for (auto changed : {&ITranscriptionService::isLoadingChanged, &ITranscriptionService::loadingProgressChanged,
                             &ITranscriptionService::loadingStatusChanged, &ITranscriptionService::isModelLoadedChanged,
                             &ITranscriptionService::loadErrorChanged})
            connect(m_service, changed, this, &OnboardingViewModel::refreshModelState, Qt::UniqueConnection);
    }
    refreshModelState();
}

void OnboardingViewModel::retryModel()
{
    if (m_appState)
        m_appState->retryModelLoad();
}

void OnboardingViewModel::refreshModelState()
{
    QString state;
    double progress = 0.0;
    QString text;
    if (m_service) {
        const QString error = m_service->loadError();
        if (m_service->isLoading()) {
            state = QStringLiteral("loading");
            progress = m_service->loadingProgress();
            QString status = m_service->loadingStatus();
            if (status.isEmpty())
                status = QStringLiteral("Loading model...");
            text = status + QLatin1Char(' ') + QString::number(qint64(std::trunc(progress * 100.0 + 1e-9)))
                + QLatin1Char('%');
        } else if (!error.isEmpty()) {
            state = QStringLiteral("failed");
            text = QStringLiteral("The speech model could not be loaded: ") + error;
        } else if (m_service->isModelLoaded()) {
            state = QStringLiteral("ready");
            text = QStringLiteral("Speech model ready");
        } else {
            state = QStringLiteral("loading");
            text = QStringLiteral("Preparing the speech model...");
        }
    }
    if (state == m_modelState && progress == m_modelProgress && text == m_modelStatusText)
        return;
    m_modelState = state;
    m_modelProgress = progress;
    m_modelStatusText = text;
    emit modelStateChanged();
}
