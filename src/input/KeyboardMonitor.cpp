#include "KeyboardMonitor.h"

#include "Diagnostics.h"
#include "EvdevDeviceSource.h"
#include "EvdevEventTap.h"
#include "KeyConstants.h"
#include "KeyboardMonitorError.h"
#include "LinuxAccessibilityTrust.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMetaObject>
#include <QPointer>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

const QString kTag = QStringLiteral("[KeyboardMonitor] ");
constexpr qint64 kReopenIntervalMs = 1500;

void say(const QString &message)
{
    Diagnostics::print(kTag + message);
}

KeyboardMonitor::Platform &shared()
{
    static KeyboardMonitor::Platform platform = KeyboardMonitor::linuxPlatform();
    return platform;
}

} // namespace

KeyboardMonitor::Platform KeyboardMonitor::linuxPlatform()
{
    auto trust = std::make_shared<LinuxAccessibilityTrust>();
    Platform p;
    p.trust = trust;
    p.probe = trust;
    p.createTap = [] { return std::make_unique<EvdevEventTap>(std::make_shared<EvdevDeviceSource>()); };
    p.openUrl = [](const QUrl &url) {
        return QProcess::startDetached(QStringLiteral("xdg-open"), {url.toString(QUrl::FullyEncoded)});
    };
    return p;
}

const KeyboardMonitor::Platform &KeyboardMonitor::sharedPlatform()
{
    return shared();
}

void KeyboardMonitor::setSharedPlatform(Platform platform)
{
    shared() = std::move(platform);
}

KeyboardMonitor::KeyboardMonitor(QObject *parent)
    : KeyboardMonitor(sharedPlatform(), parent)
{
}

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

// --- class-level Accessibility operations -----------------------------------

bool KeyboardMonitor::checkAccessibilityPermission()
{
    return check(sharedPlatform());
}

bool KeyboardMonitor::verifyAccessibilityPermission()
{
    return verify(sharedPlatform());
}

void KeyboardMonitor::requestAccessibilityPermission()
{
    request(sharedPlatform());
}

void KeyboardMonitor::openAccessibilitySettings()
{
    open(sharedPlatform());
}

QUrl KeyboardMonitor::accessibilitySettingsUrl()
{
    // The page is bundled with the application; browsers need a file, so it
    // is written to the user's data folder (refreshed when it changed).
    QFile bundled(QStringLiteral(":/wispel/help/accessibility.html"));
    if (!bundled.open(QIODevice::ReadOnly))
        return {};
    const QByteArray page = bundled.readAll();

    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        return {};
    const QString folder = base + QStringLiteral("/Wispel/help");
    const QString path = folder + QStringLiteral("/accessibility.html");
    QFile existing(path);
    if (!existing.open(QIODevice::ReadOnly) || existing.readAll() != page) {
        existing.close();
        if (!QDir().mkpath(folder))
            return {};
        QSaveFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(page) != page.size() || !out.commit())
            return {};
    }
    return QUrl::fromLocalFile(path);
}

bool KeyboardMonitor::check(const Platform &platform)
{
    return platform.trust && platform.trust->isProcessTrusted();
}

bool KeyboardMonitor::verify(const Platform &platform)
{
    if (!check(platform))
        return false;
    const int code = platform.probe ? platform.probe->probe() : probeSucceeded;
    if (code == probeSucceeded || code == probeNoValue || code == probeAttributeUnsupported)
        return true;
    say(QStringLiteral("AX verification failed: ") + QString::number(code) + QStringLiteral(" — TCC entry likely stale"));
    return false;
}

void KeyboardMonitor::request(const Platform &platform)
{
    if (check(platform))
        return;
    open(platform);
}

void KeyboardMonitor::open(const Platform &platform)
{
    // The settings button requests the permission and opens the page at once;
    // with no system prompt both would open the same page: show it once.
    QElapsedTimer *lastOpened = platform.lastHelpOpened.get();
    if (lastOpened && lastOpened->isValid() && lastOpened->elapsed() < kReopenIntervalMs)
        return;
    const QUrl url = accessibilitySettingsUrl();
    if (url.isEmpty() || !platform.openUrl)
        return;
    if (platform.openUrl(url) && lastOpened)
        lastOpened->start();
}

// --- monitor -----------------------------------------------------------------

void KeyboardMonitor::startMonitoring()
{
    if (!check(m_platform)) {
        request(m_platform);
        throw KeyboardMonitorError::accessibilityPermissionDenied();
    }
    if (!verify(m_platform)) {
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
