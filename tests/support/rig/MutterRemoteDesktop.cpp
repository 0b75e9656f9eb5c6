#include "MutterRemoteDesktop.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QUuid>

namespace {

const QString kService = QStringLiteral("org.gnome.Mutter.RemoteDesktop");

QString newConnectionName()
{
    return QStringLiteral("mutter-remote-desktop-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace

MutterRemoteDesktop::MutterRemoteDesktop(const QByteArray &busAddress)
    : m_connectionName(newConnectionName())
    , m_bus(QDBusConnection::connectToBus(QString::fromUtf8(busAddress), m_connectionName))
{
}

MutterRemoteDesktop::~MutterRemoteDesktop()
{
    if (!m_session.isEmpty() && m_bus.isConnected())
        m_bus.call(QDBusMessage::createMethodCall(kService, m_session, kService + QStringLiteral(".Session"),
                                                  QStringLiteral("Stop")));
    QDBusConnection::disconnectFromBus(m_connectionName);
}

bool MutterRemoteDesktop::start(QString *whyNot)
{
    auto fail = [&](const QString &reason) {
        if (whyNot)
            *whyNot = reason;
        return false;
    };
    if (!m_bus.isConnected())
        return fail(QStringLiteral("cannot reach mutter's session bus"));
    const QDBusReply<QDBusObjectPath> created = m_bus.call(QDBusMessage::createMethodCall(
        kService, QStringLiteral("/org/gnome/Mutter/RemoteDesktop"), kService, QStringLiteral("CreateSession")));
    if (!created.isValid())
        return fail(QStringLiteral("CreateSession failed: ") + created.error().message());
    m_session = created.value().path();
    const QDBusMessage started = m_bus.call(
        QDBusMessage::createMethodCall(kService, m_session, kService + QStringLiteral(".Session"), QStringLiteral("Start")));
    if (started.type() == QDBusMessage::ErrorMessage)
        return fail(QStringLiteral("Start failed: ") + started.errorMessage());
    return true;
}

bool MutterRemoteDesktop::key(quint32 evdevCode, bool pressed)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, m_session, kService + QStringLiteral(".Session"),
                                                       QStringLiteral("NotifyKeyboardKeycode"));
    call << evdevCode << pressed;
    return m_bus.call(call).type() != QDBusMessage::ErrorMessage;
}

bool MutterRemoteDesktop::tap(quint32 evdevCode)
{
    return key(evdevCode, true) && key(evdevCode, false);
}
