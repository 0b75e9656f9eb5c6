#include "OnboardingViewModel.h"

#include <QMetaProperty>
#include <QPointer>

#include <cmath>

OnboardingViewModel::OnboardingViewModel(PermissionActions actions, std::function<void()> onComplete, QObject *parent)
    : QObject(parent)
    , m_actions(std::move(actions))
    , m_onComplete(std::move(onComplete))
{
    m_watch.setInterval(watchIntervalMs);
    m_watch.setTimerType(Qt::PreciseTimer);
    connect(&m_watch, &QTimer::timeout, this, &OnboardingViewModel::watchTick);
    // Access found granted after the guide appeared (the first answer of the
    // sound server, or access given elsewhere) enables "Continue"; a later
    // change never takes the step back from the user.
    if (m_actions.watchMicrophone) {
        m_actions.watchMicrophone(this, [this] {
            if (m_onScreen && microphoneAuthorized())
                setHasMicrophonePermission(true);
        });
    }
}

bool OnboardingViewModel::microphoneAuthorized() const
{
    return m_actions.isMicrophoneAuthorized && m_actions.isMicrophoneAuthorized();
}

void OnboardingViewModel::appear()
{
    m_onScreen = true;
    setHasMicrophonePermission(microphoneAuthorized());
    setHasAccessibilityPermission(m_actions.isAccessibilityTrusted && m_actions.isAccessibilityTrusted());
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
    if (m_onComplete)
        m_onComplete();
}

void OnboardingViewModel::grantMicrophoneAccess()
{
    if (!m_actions.requestMicrophoneAccess)
        return;
    QPointer<OnboardingViewModel> self(this);
    auto request = m_actions.requestMicrophoneAccess;
    [](QPointer<OnboardingViewModel> self, std::function<QCoro::Task<bool>()> request) -> QCoro::Task<void> {
        QCoro::Task<bool> asking = request();
        const bool granted = co_await asking;
        if (self)
            self->setHasMicrophonePermission(granted);
    }(self, request);
}

void OnboardingViewModel::enableAccessibility()
{
    if (m_actions.requestAccessibilityPermission)
        m_actions.requestAccessibilityPermission();
    if (m_actions.openAccessibilitySettings)
        m_actions.openAccessibilitySettings();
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
        setHasAccessibilityPermission(m_actions.isAccessibilityTrusted && m_actions.isAccessibilityTrusted());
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
    setHasAccessibilityPermission(m_actions.isAccessibilityTrusted && m_actions.isAccessibilityTrusted());
    if (m_hasAccessibilityPermission) {
        m_watch.stop();
        emit isWatchingAccessibilityChanged();
    }
}

void OnboardingViewModel::setModelSource(QObject *service, std::function<void()> retry)
{
    if (m_service)
        disconnect(m_service, nullptr, this, nullptr);
    m_service = service;
    m_retryModel = std::move(retry);
    if (service) {
        const QMetaObject *meta = service->metaObject();
        const QMetaMethod refresh = metaObject()->method(metaObject()->indexOfMethod("refreshModelState()"));
        for (const char *name : {"isLoading", "loadingProgress", "loadingStatus", "isModelLoaded", "loadError"}) {
            const int index = meta->indexOfProperty(name);
            if (index >= 0 && meta->property(index).hasNotifySignal())
                connect(service, meta->property(index).notifySignal(), this, refresh, Qt::UniqueConnection);
        }
    }
    refreshModelState();
}

void OnboardingViewModel::retryModel()
{
    if (m_retryModel)
        m_retryModel();
}

void OnboardingViewModel::refreshModelState()
{
    QString state;
    double progress = 0.0;
    QString text;
    if (m_service) {
        const QString error = m_service->property("loadError").toString();
        if (m_service->property("isLoading").toBool()) {
            state = QStringLiteral("loading");
            progress = m_service->property("loadingProgress").toDouble();
            QString status = m_service->property("loadingStatus").toString();
            if (status.isEmpty())
                status = QStringLiteral("Loading model...");
            text = status + QLatin1Char(' ') + QString::number(qint64(std::trunc(progress * 100.0 + 1e-9)))
                + QLatin1Char('%');
        } else if (!error.isEmpty()) {
            state = QStringLiteral("failed");
            text = QStringLiteral("The speech model could not be loaded: ") + error;
        } else if (m_service->property("isModelLoaded").toBool()) {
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
