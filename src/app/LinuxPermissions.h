#pragma once

#include "IDeliveryPathSource.h"
#include "IPermissions.h"
#include "TriggerPath.h"

#include <memory>

class AccessibilityAccess;
class MicrophoneStatus;

// The permissions as this desktop grants them: the microphone through the
// sound server (its last known answer), sending key events through the
// application's Accessibility operations, the session's trigger as chosen at
// start, and the way the paste chord reaches other windows as `delivery`
// answers it.
class LinuxPermissions : public IPermissions {
    Q_OBJECT
public:
    LinuxPermissions(std::shared_ptr<MicrophoneStatus> microphone, std::shared_ptr<AccessibilityAccess> accessibility,
                     TriggerPath trigger, std::shared_ptr<IDeliveryPathSource> delivery, QObject *parent = nullptr);

    bool isMicrophoneAuthorized() override;
    QCoro::Task<bool> requestMicrophoneAccess() override;
    bool isAccessibilityTrusted() override;
    void requestAccessibilityPermission() override;
    void openAccessibilitySettings() override;
    bool isWaylandSession() const override { return m_waylandSession; }
    QString triggerTitle() const override;
    QString triggerAdvice() const override;
    QString deliveryTitle() const override;
    QString deliveryAdvice() const override;
    QString uinputRuleCommand() const override;

private:
    std::shared_ptr<MicrophoneStatus> m_microphone;
    std::shared_ptr<AccessibilityAccess> m_accessibility;
    TriggerPath m_trigger;
    std::shared_ptr<IDeliveryPathSource> m_delivery;
    bool m_waylandSession;
};
