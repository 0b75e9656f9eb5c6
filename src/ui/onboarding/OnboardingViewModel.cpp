#include "OnboardingViewModel.h"

#include <QPointer>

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
