#include "LinuxPermissions.h"

#include "AccessibilityAccess.h"
#include "DeliveryPathText.h"
#include "MicrophoneStatus.h"
#include "SessionType.h"

#include <QPointer>

LinuxPermissions::LinuxPermissions(std::shared_ptr<MicrophoneStatus> microphone,
                                   std::shared_ptr<AccessibilityAccess> accessibility, TriggerPath trigger,
                                   std::shared_ptr<IDeliveryPathSource> delivery, QObject *parent)
    : IPermissions(parent)
    , m_microphone(std::move(microphone))
    , m_accessibility(std::move(accessibility))
    , m_trigger(trigger)
    , m_delivery(std::move(delivery))
    , m_waylandSession(!isX11Session())
{
    connect(m_microphone.get(), &MicrophoneStatus::statusChanged, this, &IPermissions::microphoneChanged);
    // The paste backend may outlive this object: the listener holds a guard.
    m_delivery->setDeliveryPathListener([self = QPointer<LinuxPermissions>(this)](DeliveryPath) {
        if (self)
            emit self->deliveryChanged();
    });
}

bool LinuxPermissions::isMicrophoneAuthorized()
{
    return m_microphone->isAuthorized();
}

QCoro::Task<bool> LinuxPermissions::requestMicrophoneAccess()
{
    // The status object outlives the request even if this one goes first.
    std::shared_ptr<MicrophoneStatus> microphone = m_microphone;
    QCoro::Task<bool> request = microphone->requestAccess();
    const bool granted = co_await request;
    co_return granted;
}

bool LinuxPermissions::isAccessibilityTrusted()
{
    return m_accessibility->checkAccessibilityPermission();
}

void LinuxPermissions::requestAccessibilityPermission()
{
    m_accessibility->requestAccessibilityPermission();
}

void LinuxPermissions::openAccessibilitySettings()
{
    m_accessibility->openAccessibilitySettings();
}

QString LinuxPermissions::triggerTitle() const
{
    return TriggerChoice::title(m_trigger);
}

QString LinuxPermissions::triggerAdvice() const
{
    return TriggerChoice::advice(m_trigger);
}

QString LinuxPermissions::deliveryTitle() const
{
    return DeliveryPathText::title(m_delivery->deliveryPath());
}

QString LinuxPermissions::deliveryAdvice() const
{
    return DeliveryPathText::advice(m_delivery->deliveryPath());
}

QString LinuxPermissions::uinputRuleCommand() const
{
    if (m_delivery->deliveryPath() != DeliveryPath::clipboardOnly)
        return {};
    return DeliveryPathText::uinputRuleCommand();
}
