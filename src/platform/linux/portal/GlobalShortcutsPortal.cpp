#include "GlobalShortcutsPortal.h"

#include "Diagnostics.h"
#include "GlobalShortcutsPortalError.h"
#include "PortalConnection.h"
#include "PortalRequest.h"
#include "PortalShortcut.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QThread>

namespace {

const QString kService = QString::fromLatin1(GlobalShortcutsPortal::portalService);
const QString kPath = QString::fromLatin1(GlobalShortcutsPortal::portalPath);
const QString kShortcuts = QString::fromLatin1(GlobalShortcutsPortal::shortcutsInterface);
const QString kSession = QString::fromLatin1(GlobalShortcutsPortal::sessionInterface);
const QString kShortcutId = QString::fromLatin1(GlobalShortcutsPortal::shortcutId);

void say(const QString &text)
{
    Diagnostics::print(QStringLiteral("[GlobalShortcutsPortal] ") + text);
}

// The trigger text the portal reports for our shortcut in a shortcut list;
// nullopt when the list does not hold our shortcut.
std::optional<QString> triggerIn(const QList<PortalShortcut> &shortcuts)
{
    for (const PortalShortcut &shortcut : shortcuts) {
        if (shortcut.id == kShortcutId)
            return shortcut.properties.value(QStringLiteral("trigger_description")).toString();
    }
    return std::nullopt;
}

QString pathOf(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    return value.toString();
}

} // namespace

GlobalShortcutsPortal::GlobalShortcutsPortal(QObject *parent)
    : GlobalShortcutsPortal(QDBusConnection::sessionBus(), parent)
{
}

GlobalShortcutsPortal::GlobalShortcutsPortal(const QDBusConnection &bus, QObject *parent)
    : ISandboxKeyboardMonitor(parent)
    , m_bus(bus)
    , m_portal(new PortalConnection(bus, QStringLiteral("[GlobalShortcutsPortal]"), this))
{
    PortalShortcut::registerDbusTypes();
    // The portal leaving the bus (or being replaced) ends our session with it.
    m_watcher = new QDBusServiceWatcher(kService, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString &, const QString &, const QString &newOwner) {
                if (m_state == State::stopped || m_portalOwner.isEmpty() || newOwner == m_portalOwner)
                    return;
                if (m_state == State::active)
                    endClosedSession();
                else
                    fail(GlobalShortcutsPortalError::sessionClosed());
            });
}

GlobalShortcutsPortal::~GlobalShortcutsPortal()
{
    onStopped = nullptr;
    // A portal that was only asked whether it is there goes quietly.
    if (m_state != State::stopped) {
        doStop();
    } else {
        ++m_run;
        teardown(true);
    }
    onKeyDown = nullptr;
    onKeyUp = nullptr;
}

void GlobalShortcutsPortal::checkAvailability()
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, &GlobalShortcutsPortal::checkAvailability, Qt::QueuedConnection);
        return;
    }
    // Not tied to a run: a start or stop meanwhile does not cut it short.
    QPointer<GlobalShortcutsPortal> self(this);
    auto done = [self](bool available) {
        if (self)
            emit self->availabilityChecked(available);
    };
    connectToPortal(
        anyRun, [done] { done(true); },
        [self, done](const AppError &) {
            if (self)
                self->setPortalVersion(0);
            done(false);
        });
}

void GlobalShortcutsPortal::startMonitoring()
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, &GlobalShortcutsPortal::startMonitoring, Qt::QueuedConnection);
        return;
    }
    if (m_state != State::stopped)
        return;
    const int run = ++m_run;
    m_lastError.reset();
    setState(State::starting);
    connectToPortal(
        run, [this, run] { createSession(run); }, [this](const AppError &error) { fail(error); });
}

void GlobalShortcutsPortal::stopMonitoring()
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, &GlobalShortcutsPortal::stopMonitoring, Qt::QueuedConnection);
        return;
    }
    doStop();
}

void GlobalShortcutsPortal::doStop()
{
    ++m_run;
    teardown(true);
    setKeyHeld(false);
    setState(State::stopped);
    say(QStringLiteral("Stopped monitoring"));
}

bool GlobalShortcutsPortal::configureShortcuts(const QString &parentWindow, const QString &activationToken)
{
    if (m_state != State::active || m_session.isEmpty() || m_portalVersion < configureShortcutsVersion)
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kShortcuts, QStringLiteral("ConfigureShortcuts"));
    QVariantMap options;
    if (!activationToken.isEmpty())
        options.insert(QStringLiteral("activation_token"), activationToken);
    call << QVariant::fromValue(QDBusObjectPath(m_session)) << parentWindow << options;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        if (w->isError())
            say(QStringLiteral("Shortcut settings not shown: ") + w->error().name());
    });
    return true;
}

// --- the way in: owner, registration, version -------------------------------

void GlobalShortcutsPortal::connectToPortal(int run, Step next, Failure failed)
{
    m_portal->open(kShortcuts, [this, run, next = std::move(next), failed = std::move(failed)](uint version) {
        if (!isCurrent(run))
            return;
        m_portalOwner = m_portal->owner();
        setPortalVersion(version);
        if (version == 0) {
            failed(GlobalShortcutsPortalError::portalUnavailable());
            return;
        }
        next();
    });
}

// --- the session ------------------------------------------------------------

PortalRequest *GlobalShortcutsPortal::newRequest()
{
    if (m_pending)
        m_pending->cancel();
    m_pending = new PortalRequest(m_bus, kService, m_portalOwner, this);
    return m_pending;
}

void GlobalShortcutsPortal::request(int run, const QString &method, QDBusMessage call, const QString &token, Answer answer)
{
    newRequest()->send(
        call, token,
        [this, run, method, answer = std::move(answer)](uint response, const QVariantMap &results) {
            if (!isCurrent(run))
                return;
            if (response == 0)
                answer(results);
            else if (response == 1)
                fail(GlobalShortcutsPortalError::cancelledByUser());
            else
                fail(GlobalShortcutsPortalError::requestFailed(QStringLiteral("%1: response %2").arg(method).arg(response)));
        },
        [this, run, method](const QDBusError &error) {
            if (isCurrent(run))
                fail(GlobalShortcutsPortalError::requestFailed(method + QStringLiteral(": ") + error.name()));
        });
}

void GlobalShortcutsPortal::createSession(int run)
{
    subscribeSignals();
    const QString token = PortalRequest::newToken();
    const QString sessionToken = PortalRequest::newToken();
    // Watch for Closed on the session's predicted path from the start, so a
    // session the desktop closes right away is noticed too.
    subscribeSessionClosed(QStringLiteral("/org/freedesktop/portal/desktop/session/") + PortalRequest::senderPathElement(m_bus)
                           + QLatin1Char('/') + sessionToken);

    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kShortcuts, QStringLiteral("CreateSession"));
    call << QVariantMap{{QStringLiteral("handle_token"), token}, {QStringLiteral("session_handle_token"), sessionToken}};
    request(run, QStringLiteral("CreateSession"), call, token, [this, run](const QVariantMap &results) {
        // Given as a string by the portal (an old mistake it keeps); an
        // object path is accepted too.
        const QString session = pathOf(results.value(QStringLiteral("session_handle")));
        if (session.isEmpty()) {
            fail(GlobalShortcutsPortalError::requestFailed(QStringLiteral("CreateSession: no session handle")));
            return;
        }
        m_session = session;
        if (session != m_closedWatchPath) {
            unsubscribeSessionClosed();
            subscribeSessionClosed(session);
        }
        listShortcuts(run);
    });
}

void GlobalShortcutsPortal::listShortcuts(int run)
{
    const QString token = PortalRequest::newToken();
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kShortcuts, QStringLiteral("ListShortcuts"));
    call << QVariant::fromValue(QDBusObjectPath(m_session)) << QVariantMap{{QStringLiteral("handle_token"), token}};
    request(run, QStringLiteral("ListShortcuts"), call, token, [this, run](const QVariantMap &results) {
        const std::optional<QString> trigger = triggerIn(PortalShortcut::listFrom(results.value(QStringLiteral("shortcuts"))));
        if (!trigger) {
            bindShortcuts(run);
            return;
        }
        setTriggerDescription(*trigger);
        becomeActive(run);
    });
}

void GlobalShortcutsPortal::bindShortcuts(int run)
{
    const QString token = PortalRequest::newToken();
    QVariantMap properties{{QStringLiteral("description"), QString::fromLatin1(shortcutDescription)}};
    if (!m_preferredTrigger.isEmpty())
        properties.insert(QStringLiteral("preferred_trigger"), m_preferredTrigger);
    const QList<PortalShortcut> shortcuts{PortalShortcut{kShortcutId, properties}};

    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kShortcuts, QStringLiteral("BindShortcuts"));
    call << QVariant::fromValue(QDBusObjectPath(m_session)) << QVariant::fromValue(shortcuts) << QString()
         << QVariantMap{{QStringLiteral("handle_token"), token}};
    request(run, QStringLiteral("BindShortcuts"), call, token, [this, run](const QVariantMap &results) {
        // The desktop may bind the shortcut without a trigger (the user left
        // it empty, or picks it later in its settings): the session still
        // serves once one is set.
        setTriggerDescription(triggerIn(PortalShortcut::listFrom(results.value(QStringLiteral("shortcuts")))).value_or(QString()));
        becomeActive(run);
    });
}

void GlobalShortcutsPortal::becomeActive(int run)
{
    if (!isCurrent(run))
        return;
    setState(State::active);
    say(QStringLiteral("Started monitoring (desktop shortcut: %1)")
            .arg(m_triggerDescription.isEmpty() ? QStringLiteral("none assigned yet") : m_triggerDescription));
}

// --- endings ----------------------------------------------------------------

void GlobalShortcutsPortal::fail(const AppError &error)
{
    ++m_run;
    say(QStringLiteral("Failed: ") + error.text());
    teardown(true);
    m_lastError = error;
    setState(State::stopped);
    if (onStopped)
        onStopped();
}

void GlobalShortcutsPortal::endClosedSession()
{
    ++m_run;
    say(QStringLiteral("Session closed by the desktop"));
    // No Deactivated can come any more: a held shortcut is released here, so
    // a dictation in progress ends instead of recording on.
    if (m_isKeyHeld) {
        setKeyHeld(false);
        say(QStringLiteral("Shortcut UP"));
        if (onKeyUp)
            onKeyUp();
    }
    teardown(false);
    m_lastError = GlobalShortcutsPortalError::sessionClosed();
    setState(State::stopped);
    if (onStopped)
        onStopped();
}

void GlobalShortcutsPortal::teardown(bool closeSession)
{
    if (m_pending)
        m_pending->cancel();
    m_pending = nullptr;
    if (closeSession && !m_session.isEmpty() && m_bus.isConnected())
        m_bus.asyncCall(QDBusMessage::createMethodCall(kService, m_session, kSession, QStringLiteral("Close")));
    unsubscribeSessionClosed();
    unsubscribeSignals();
    m_session.clear();
}

// --- signals from the portal ------------------------------------------------

bool GlobalShortcutsPortal::isFromPortal(const QDBusMessage &message, bool checkSession) const
{
    if (m_portalOwner.isEmpty() || message.service() != m_portalOwner)
        return false;
    if (!checkSession)
        return true;
    const QList<QVariant> args = message.arguments();
    return !m_session.isEmpty() && !args.isEmpty() && pathOf(args.at(0)) == m_session;
}

void GlobalShortcutsPortal::handleActivated(const QDBusMessage &message)
{
    handlePress(message, true);
}

void GlobalShortcutsPortal::handleDeactivated(const QDBusMessage &message)
{
    handlePress(message, false);
}

void GlobalShortcutsPortal::handlePress(const QDBusMessage &message, bool down)
{
    if (m_state != State::active || !isFromPortal(message, true) || message.arguments().value(1).toString() != kShortcutId)
        return;
    if (m_isKeyHeld == down) // a repeat
        return;
    setKeyHeld(down);
    say(down ? QStringLiteral("Shortcut DOWN") : QStringLiteral("Shortcut UP"));
    const std::function<void()> &callback = down ? onKeyDown : onKeyUp;
    if (callback)
        callback();
}

void GlobalShortcutsPortal::handleShortcutsChanged(const QDBusMessage &message)
{
    if (m_state == State::stopped || !isFromPortal(message, true))
        return;
    const std::optional<QString> trigger = triggerIn(PortalShortcut::listFrom(message.arguments().value(1)));
    const QString text = trigger.value_or(QString());
    if (text == m_triggerDescription)
        return;
    setTriggerDescription(text);
    say(QStringLiteral("Desktop shortcut changed: ") + (text.isEmpty() ? QStringLiteral("none assigned") : text));
}

void GlobalShortcutsPortal::handleSessionClosed(const QDBusMessage &message)
{
    if (m_state == State::stopped || !isFromPortal(message, false) || message.path() != m_closedWatchPath)
        return;
    if (m_state == State::active)
        endClosedSession();
    else
        fail(GlobalShortcutsPortalError::sessionClosed());
}

void GlobalShortcutsPortal::subscribeSignals()
{
    if (m_signalsSubscribed)
        return;
    m_signalsSubscribed = true;
    m_bus.connect(kService, kPath, kShortcuts, QStringLiteral("Activated"), this, SLOT(handleActivated(QDBusMessage)));
    m_bus.connect(kService, kPath, kShortcuts, QStringLiteral("Deactivated"), this, SLOT(handleDeactivated(QDBusMessage)));
    m_bus.connect(kService, kPath, kShortcuts, QStringLiteral("ShortcutsChanged"), this,
                  SLOT(handleShortcutsChanged(QDBusMessage)));
}

void GlobalShortcutsPortal::unsubscribeSignals()
{
    if (!m_signalsSubscribed)
        return;
    m_signalsSubscribed = false;
    m_bus.disconnect(kService, kPath, kShortcuts, QStringLiteral("Activated"), this, SLOT(handleActivated(QDBusMessage)));
    m_bus.disconnect(kService, kPath, kShortcuts, QStringLiteral("Deactivated"), this, SLOT(handleDeactivated(QDBusMessage)));
    m_bus.disconnect(kService, kPath, kShortcuts, QStringLiteral("ShortcutsChanged"), this,
                     SLOT(handleShortcutsChanged(QDBusMessage)));
}

void GlobalShortcutsPortal::subscribeSessionClosed(const QString &path)
{
    m_closedWatchPath = path;
    m_bus.connect(kService, path, kSession, QStringLiteral("Closed"), this, SLOT(handleSessionClosed(QDBusMessage)));
}

void GlobalShortcutsPortal::unsubscribeSessionClosed()
{
    if (m_closedWatchPath.isEmpty())
        return;
    m_bus.disconnect(kService, m_closedWatchPath, kSession, QStringLiteral("Closed"), this,
                     SLOT(handleSessionClosed(QDBusMessage)));
    m_closedWatchPath.clear();
}

// --- observable fields ------------------------------------------------------

void GlobalShortcutsPortal::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged();
}

void GlobalShortcutsPortal::setKeyHeld(bool held)
{
    if (m_isKeyHeld == held)
        return;
    m_isKeyHeld = held;
    emit isKeyHeldChanged();
}

void GlobalShortcutsPortal::setTriggerDescription(const QString &text)
{
    if (m_triggerDescription == text)
        return;
    m_triggerDescription = text;
    emit triggerDescriptionChanged();
}

void GlobalShortcutsPortal::setPortalVersion(uint version)
{
    if (m_portalVersion == version)
        return;
    m_portalVersion = version;
    emit portalVersionChanged();
}

bool GlobalShortcutsPortal::isRegistered() const
{
    return m_portal->isRegistered();
}
