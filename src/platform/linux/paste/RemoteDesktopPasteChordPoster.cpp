#include "RemoteDesktopPasteChordPoster.h"

#include "EvdevChord.h"
#include "Diagnostics.h"
#include "PortalConnection.h"
#include "PortalRequest.h"
#include "UinputPasteChordPoster.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <linux/input-event-codes.h>
#include <vector>

namespace {

const QString kService = QString::fromLatin1(PortalConnection::portalService);
const QString kPath = QString::fromLatin1(PortalConnection::portalPath);
const QString kRemoteDesktop = QString::fromLatin1(RemoteDesktopPasteChordPoster::remoteDesktopInterface);
const QString kSession = QString::fromLatin1(PortalConnection::sessionInterface);

void say(const QString &text)
{
    Diagnostics::print(QStringLiteral("[RemoteDesktopPortal] ") + text);
}

QString pathOf(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    return value.toString();
}

} // namespace

RemoteDesktopPasteChordPoster::RemoteDesktopPasteChordPoster(QObject *parent)
    : RemoteDesktopPasteChordPoster(QDBusConnection::sessionBus(), parent)
{
}

RemoteDesktopPasteChordPoster::RemoteDesktopPasteChordPoster(const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
    , m_portal(new PortalConnection(bus, QStringLiteral("[RemoteDesktopPortal]"), this))
    , m_vCode(UinputPasteChordPoster::evdevCodeForV(UinputPasteChordPoster::configuredLayout()))
{
    // A layout with no "v" at all: the key where US has it, which most
    // applications read as Ctrl+V whatever the layout.
    if (m_vCode <= 0)
        m_vCode = KEY_V;
    m_watcher = new QDBusServiceWatcher(kService, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString &, const QString &, const QString &newOwner) {
                if (m_state != State::stopped && !m_portal->owner().isEmpty() && newOwner != m_portal->owner())
                    fail(QStringLiteral("the portal left the bus"));
            });
}

RemoteDesktopPasteChordPoster::~RemoteDesktopPasteChordPoster()
{
    if (m_pending)
        m_pending->cancel();
    closeSession();
}

void RemoteDesktopPasteChordPoster::start(const QString &restoreToken)
{
    if (m_state != State::stopped)
        return;
    m_restoreToken = restoreToken;
    setState(State::starting);
    m_portal->open(kRemoteDesktop, [this](uint version) {
        m_portalVersion = version;
        if (m_state != State::starting)
            return;
        if (version == 0) {
            fail(QStringLiteral("no RemoteDesktop portal"));
            return;
        }
        createSession();
    });
}

void RemoteDesktopPasteChordPoster::request(const QString &method, QDBusMessage call, const QString &token, Answer answer)
{
    if (m_pending)
        m_pending->cancel();
    m_pending = new PortalRequest(m_bus, kService, m_portal->owner(), this);
    m_pending->send(
        call, token,
        [this, method, answer = std::move(answer)](uint response, const QVariantMap &results) {
            if (m_state != State::starting)
                return;
            if (response == 0)
                answer(results);
            else if (response == 1)
                fail(method + QStringLiteral(": refused by the user"));
            else
                fail(QStringLiteral("%1: response %2").arg(method).arg(response));
        },
        [this, method](const QDBusError &error) {
            if (m_state == State::starting)
                fail(method + QStringLiteral(": ") + error.name());
        });
}

void RemoteDesktopPasteChordPoster::createSession()
{
    const QString token = PortalRequest::newToken();
    const QString sessionToken = PortalRequest::newToken();
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kRemoteDesktop, QStringLiteral("CreateSession"));
    call << QVariantMap{{QStringLiteral("handle_token"), token}, {QStringLiteral("session_handle_token"), sessionToken}};
    request(QStringLiteral("CreateSession"), call, token, [this](const QVariantMap &results) {
        m_session = pathOf(results.value(QStringLiteral("session_handle")));
        if (m_session.isEmpty()) {
            fail(QStringLiteral("CreateSession: no session handle"));
            return;
        }
        m_bus.connect(kService, m_session, kSession, QStringLiteral("Closed"), this, SLOT(handleSessionClosed(QDBusMessage)));
        selectDevices();
    });
}

void RemoteDesktopPasteChordPoster::selectDevices()
{
    const QString token = PortalRequest::newToken();
    QVariantMap options{{QStringLiteral("handle_token"), token}, {QStringLiteral("types"), keyboardDevice}};
    if (m_portalVersion >= restoreTokenVersion) {
        options.insert(QStringLiteral("persist_mode"), persistUntilRevoked);
        if (!m_restoreToken.isEmpty())
            options.insert(QStringLiteral("restore_token"), m_restoreToken);
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kRemoteDesktop, QStringLiteral("SelectDevices"));
    call << QVariant::fromValue(QDBusObjectPath(m_session)) << options;
    request(QStringLiteral("SelectDevices"), call, token, [this](const QVariantMap &) { startSession(); });
}

void RemoteDesktopPasteChordPoster::startSession()
{
    const QString token = PortalRequest::newToken();
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kRemoteDesktop, QStringLiteral("Start"));
    call << QVariant::fromValue(QDBusObjectPath(m_session)) << QString() << QVariantMap{{QStringLiteral("handle_token"), token}};
    request(QStringLiteral("Start"), call, token, [this](const QVariantMap &results) {
        if ((results.value(QStringLiteral("devices")).toUInt() & keyboardDevice) == 0) {
            fail(QStringLiteral("Start: the keyboard was not granted"));
            return;
        }
        // Each session's token is good for the next one only: keep the newest.
        const QString token = results.value(QStringLiteral("restore_token")).toString();
        if (!token.isEmpty() && onRestoreToken)
            onRestoreToken(token);
        say(QStringLiteral("Keyboard session started"));
        setState(State::active);
    });
}

void RemoteDesktopPasteChordPoster::handleSessionClosed(const QDBusMessage &message)
{
    if (message.service() != m_portal->owner() || message.path() != m_session)
        return;
    m_bus.disconnect(kService, m_session, kSession, QStringLiteral("Closed"), this, SLOT(handleSessionClosed(QDBusMessage)));
    m_session.clear();
    fail(QStringLiteral("the desktop closed the session"));
}

void RemoteDesktopPasteChordPoster::fail(const QString &why)
{
    if (m_pending)
        m_pending->cancel();
    closeSession();
    say(QStringLiteral("No keyboard session: ") + why);
    setState(State::stopped);
}

void RemoteDesktopPasteChordPoster::closeSession()
{
    if (m_session.isEmpty())
        return;
    m_bus.disconnect(kService, m_session, kSession, QStringLiteral("Closed"), this, SLOT(handleSessionClosed(QDBusMessage)));
    m_bus.send(QDBusMessage::createMethodCall(kService, m_session, kSession, QStringLiteral("Close")));
    m_session.clear();
}

void RemoteDesktopPasteChordPoster::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged();
}

void RemoteDesktopPasteChordPoster::notifyKey(int code, bool pressed)
{
    m_keys.push_back({code, pressed});
    if (!m_keyInFlight)
        sendNextKey();
}

void RemoteDesktopPasteChordPoster::sendNextKey()
{
    if (m_keys.empty() || m_session.isEmpty()) {
        m_keys.clear();
        m_keyInFlight = false;
        return;
    }
    const auto [code, pressed] = m_keys.front();
    m_keys.pop_front();
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kRemoteDesktop, QStringLiteral("NotifyKeyboardKeycode"));
    call << QVariant::fromValue(QDBusObjectPath(m_session)) << QVariantMap() << code << uint(pressed ? 1 : 0);
    // One at a time: the portal may handle calls that are in flight together
    // on threads of its own, in any order, and Control released before "v"
    // would type a plain "v". The next key goes once this one is answered.
    m_keyInFlight = true;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        sendNextKey();
    });
}

IPasteChordPoster::Result RemoteDesktopPasteChordPoster::postPasteChord(Chord chord)
{
    if (m_state != State::active || m_session.isEmpty())
        return Result::noEventSource;
    for (const auto &[code, pressed] : EvdevChord::events(chord, m_vCode))
        notifyKey(code, pressed);
    return Result::posted;
}
