#include "KeyboardMonitor.h"

#include "Diagnostics.h"
#include "KeyConstants.h"
#include "KeyboardMonitorError.h"

#include <QMetaObject>
#include <QPointer>

namespace {

const QString kTag = QStringLiteral("[KeyboardMonitor] ");

void say(const QString &message)
{
    Diagnostics::print(kTag + message);
}

} // namespace

KeyboardMonitor::KeyboardMonitor(Platform platform, QObject *parent)
    : IKeyboardMonitor(parent)
    , m_platform(std::move(platform))
    , m_triggerKeyCode(KeyConstants::triggerKeyCode)
{
}

KeyboardMonitor::~KeyboardMonitor()
{
    stopMonitoring();
    onKeyDown = nullptr;
    onKeyUp = nullptr;
    onTapDisabled = nullptr;
}

// --- monitor -----------------------------------------------------------------

void KeyboardMonitor::startMonitoring()
{
    AccessibilityAccess *access = m_platform.accessibility.get();
    if (!access || !access->checkAccessibilityPermission()) {
        if (access)
            access->requestAccessibilityPermission();
        throw KeyboardMonitorError::accessibilityPermissionDenied();
    }
    if (!access->verifyAccessibilityPermission()) {
        say(QStringLiteral("TCC entry exists but is stale — accessibility won't work"));
        throw KeyboardMonitorError::accessibilityPermissionStale();
    }

    std::unique_ptr<IEventTap> tap = m_platform.createTap ? m_platform.createTap() : nullptr;
    QPointer<KeyboardMonitor> self(this);
    if (!tap || !tap->create([self](const IEventTap::Event &event) {
            if (self)
                self->handleTapEvent(event);
        }))
        throw KeyboardMonitorError::failedToCreateEventTap();

    m_eventTap = std::move(tap);
    m_eventTap->enable(true);
    say(QStringLiteral("Event tap registered on main run loop"));
    setMonitoring(true);
}

void KeyboardMonitor::stopMonitoring()
{
    if (m_eventTap) {
        m_eventTap->enable(false);
        m_eventTap->destroy();
        m_eventTap.reset();
    }
    setMonitoring(false);
}

void KeyboardMonitor::handleTapEvent(const IEventTap::Event &event)
{
    switch (event.type) {
    case IEventTap::flagsChanged: {
        say(QStringLiteral("Flags changed - keyCode: ") + QString::number(event.keyCode) + QStringLiteral(", flags: ")
            + QString::number(event.flags));
        if (event.keyCode != m_triggerKeyCode)
            return;
        say(QStringLiteral("Right Command detected!"));
        // No de-duplication: the Super bit alone decides.
        if (event.flags & KeyConstants::commandMask) {
            say(QStringLiteral("Key DOWN"));
            schedule(&IKeyboardMonitor::onKeyDown);
        } else {
            say(QStringLiteral("Key UP"));
            schedule(&IKeyboardMonitor::onKeyUp);
        }
        return;
    }
    case IEventTap::disabledByUserInput: {
        say(QStringLiteral("Event tap disabled by system (stale TCC or user revoked)"));
        QPointer<KeyboardMonitor> self(this);
        QMetaObject::invokeMethod(
            this,
            [self] {
                if (!self)
                    return;
                self->stopMonitoring();
                if (self->onTapDisabled) {
                    const auto callback = self->onTapDisabled;
                    callback();
                }
            },
            Qt::QueuedConnection);
        return;
    }
    case IEventTap::disabledByTimeout:
        say(QStringLiteral("Event tap disabled by timeout, re-enabling..."));
        if (m_eventTap)
            m_eventTap->enable(true);
        return;
    default:
        return;
    }
}

void KeyboardMonitor::schedule(std::function<void()> IKeyboardMonitor::*callback)
{
    // Runs after the tap's delivery has returned, on a later turn of the loop.
    QPointer<KeyboardMonitor> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, callback] {
            if (!self || !((*self).*callback))
                return;
            const auto call = (*self).*callback;
            call();
        },
        Qt::QueuedConnection);
}

void KeyboardMonitor::setMonitoring(bool value)
{
    if (m_isMonitoring == value)
        return;
    m_isMonitoring = value;
    emit isMonitoringChanged();
}
